// One timeline of what the doubles of a graph saw, in the order it happened:
// a test cuts it at each driver read, a demo prints it as it grows.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/Platform.h"

namespace testsupport::windows {

using Clock = std::chrono::steady_clock;

enum class EventKind {
    HandlerCreated,    // result: what creating the handler returned
    DriverRead,        // result, value: the scripted answer handed out
    SupportQuery,      // a copy-protection QuerySupported; result: the answer
    LevelSet,          // a copy-protection Set; value: the level; result: the answer
    MalformedRequest,  // a Get or Set whose arguments break the property's layout
    HandlerReleased,   // value: what the handler's last Release returned
    DebugLine,         // a line written to the debugger; source: its text
};

struct Event {
    EventKind kind;
    std::string source;  // name of the double that saw it
    HRESULT result;
    ULONG value;
    Clock::time_point time;
};

class EventLog {
public:
    // Called with each event as it is recorded, under the log's lock, so that
    // observers see events in log order; it must not call back into the log.
    using Observer = std::function<void(const Event&)>;

    EventLog() = default;
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    void Record(EventKind kind, std::string source, HRESULT result = S_OK, ULONG value = 0);
    void SetObserver(Observer newObserver);

    std::vector<Event> Events() const;
    std::size_t Count(EventKind kind) const;
    // Blocks until `count` events of `kind` are in the log or `timeout` has
    // passed; true in the first case.
    bool WaitFor(EventKind kind, std::size_t count, Clock::duration timeout) const;

private:
    std::size_t CountLocked(EventKind kind) const;

    mutable std::mutex mutex;
    mutable std::condition_variable recorded;
    std::vector<Event> events;
    Observer observer;
};

}  // namespace testsupport::windows
