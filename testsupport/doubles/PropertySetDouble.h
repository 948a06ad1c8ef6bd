// An IKsPropertySet that answers QuerySupported for one configured
// (property set, property) pair and records every Set. Thread-safe: the
// handler's worker thread calls it while the test reads it.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/Platform.h"
#include "testsupport/ReferenceCounts.h"
#include "testsupport/doubles/ComObject.h"

namespace testsupport {

struct SetCall {
    std::uint64_t sequence;  // order of the call among the Set calls of every double
    std::string sink;        // name of the double called
    GUID propertySet;
    DWORD propertyId;
    const void* instanceData;
    DWORD instanceLength;
    std::optional<ULONG> value;  // the data when it is one 4-byte value
    DWORD dataLength;
    HRESULT answer;
};

class PropertySetDouble : public ComObject<IKsPropertySet> {
public:
    explicit PropertySetDouble(std::string name);

    // QuerySupported for this pair answers `result` with `support` written;
    // any other pair is refused as unsupported.
    void AnswerQuerySupported(REFGUID propertySet, DWORD propertyId, HRESULT result, DWORD support);
    // Answer of every Set that the script leaves (S_OK at first).
    void AnswerSet(HRESULT result);
    // Answers of the next Set calls, in order.
    void ScriptSet(std::vector<HRESULT> answers);
    // Interfaces it lacks are asked of `target`, as of the object it belongs to.
    void ForwardQueriesTo(IUnknown* target);
    // From now on it lives only while referenced, as a tear-off does, or the
    // part of an object that let go of it: a call that reaches it while its
    // count is 0 went through a pointer whose reference was given back.
    void LiveOnlyWhileReferenced();
    // Set, Get and QuerySupported calls made on it as a released object.
    int CallsWhileReleased() const;

    std::vector<SetCall> Sets() const;
    // The 4-byte values sent, in order.
    std::vector<ULONG> SentValues() const;
    int QuerySupportedCalls() const;
    const std::string& Name() const { return name; }
    void CollectReferences(ReferenceCounts& counts) const;

    HRESULT STDMETHODCALLTYPE Set(REFGUID propertySet, DWORD propertyId, LPVOID instanceData, DWORD instanceLength,
                                  LPVOID data, DWORD dataLength) override;
    HRESULT STDMETHODCALLTYPE Get(REFGUID propertySet, DWORD propertyId, LPVOID instanceData, DWORD instanceLength,
                                  LPVOID data, DWORD dataLength, DWORD* returned) override;
    HRESULT STDMETHODCALLTYPE QuerySupported(REFGUID propertySet, DWORD propertyId, DWORD* support) override;

protected:
    HRESULT QueryOther(REFIID iid, void** object) override;

private:
    void NoteCallLocked();

    const std::string name;
    mutable std::mutex mutex;
    GUID supportedSet{};
    DWORD supportedId = 0;
    HRESULT supportResult;
    DWORD supportBits = 0;
    int querySupportedCalls = 0;
    HRESULT setAnswer = S_OK;
    std::deque<HRESULT> setScript;
    std::vector<SetCall> sets;
    IUnknown* queryTarget = nullptr;
    bool liveOnlyWhileReferenced = false;
    int callsWhileReleased = 0;
};

// Every Set on the given doubles, in the order the calls were made.
std::vector<SetCall> SetsInCallOrder(const std::vector<const PropertySetDouble*>& doubles);

}  // namespace testsupport
