// The calls made on the test doubles, in the order each thread made them, so
// that two runs can be compared call for call. (Between threads the order is
// the scheduler's: a handler's creating thread and its worker overlap.) One
// log at a time records.
// Header-only: the benchmarks use the COM object base without the library.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/Platform.h"

namespace testsupport {
namespace detail {

struct Recording {
    std::mutex mutex;
    bool active = false;
    std::vector<std::pair<std::thread::id, std::string>> calls;
};

inline Recording& TheRecording()
{
    static auto* recording = new Recording;
    return *recording;
}

}  // namespace detail

class CallLog {
public:
    // Records from now on, until destroyed.
    CallLog() { Restart(true); }
    ~CallLog() { Restart(false); }
    CallLog(const CallLog&) = delete;
    CallLog& operator=(const CallLog&) = delete;

    // Per thread, the threads in the order of their first call: each call as
    // "<double>.<operation>", e.g. "renderer.in:ks.QuerySupported".
    std::vector<std::vector<std::string>> CallsPerThread() const
    {
        detail::Recording& recording = detail::TheRecording();
        std::lock_guard<std::mutex> guard(recording.mutex);
        std::vector<std::thread::id> threads;
        std::vector<std::vector<std::string>> calls;
        for (const auto& [thread, call] : recording.calls) {
            std::size_t index = 0;
            while (index < threads.size() && threads[index] != thread) {
                ++index;
            }
            if (index == threads.size()) {
                threads.push_back(thread);
                calls.emplace_back();
            }
            calls[index].push_back(call);
        }
        return calls;
    }

private:
    static void Restart(bool active)
    {
        detail::Recording& recording = detail::TheRecording();
        std::lock_guard<std::mutex> guard(recording.mutex);
        recording.active = active;
        recording.calls.clear();
    }
};

// Appends to the recording log, if there is one.
inline void RecordCall(const std::string& object, const std::string& operation)
{
    detail::Recording& recording = detail::TheRecording();
    std::lock_guard<std::mutex> guard(recording.mutex);
    if (recording.active) {
        recording.calls.emplace_back(std::this_thread::get_id(), object + "." + operation);
    }
}

// An interface's name for the log: the ones the relay asks for by name, any
// other by the first part of its identifier.
inline std::string InterfaceName(REFIID iid)
{
    struct Known {
        const IID* iid;
        const char* name;
    };
    static const Known KNOWN[] = {
        {&IID_IUnknown, "IUnknown"},
        {&IID_IBaseFilter, "IBaseFilter"},
        {&IID_IPin, "IPin"},
        {&IID_IKsPropertySet, "IKsPropertySet"},
        {&IID_IFilterGraph, "IFilterGraph"},
        {&IID_IEnumFilters, "IEnumFilters"},
        {&IID_IEnumPins, "IEnumPins"},
    };
    for (const Known& entry : KNOWN) {
        if (IsEqualGUID(iid, *entry.iid)) {
            return entry.name;
        }
    }
    char text[16];
    std::snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(iid.Data1));
    return text;
}

}  // namespace testsupport
