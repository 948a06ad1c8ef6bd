/*
 * Plays a Kernel Streaming property set that answers from settings and records each Set call with
 * its arguments and answer. QuerySupported knows one pair of set and property at a time, which Set
 * does not consult. Each record takes a number from a counter shared by the doubles, and
 * SetsInCallOrder uses it to merge their records into one order. Settings, script and records are
 * guarded by the double's own mutex.
 */
#include "testsupport/doubles/PropertySetDouble.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace testsupport {
namespace {

// What a Kernel Streaming object answers for a set or a property it lacks.
constexpr HRESULT UNSUPPORTED_SET = HRESULT_FROM_WIN32(1170);       // ERROR_SET_NOT_FOUND
constexpr HRESULT UNSUPPORTED_PROPERTY = HRESULT_FROM_WIN32(1168);  // ERROR_NOT_FOUND

// Atomic because each double locks only its own mutex. The counter is not reset, so only the order
// of the numbers has meaning.
std::atomic<std::uint64_t> g_nextSetSequence{1};

}  // namespace

// The result starts as a refusal, so no query succeeds before AnswerQuerySupported is called.
PropertySetDouble::PropertySetDouble(std::string doubleName)
    : name(std::move(doubleName)), supportResult(UNSUPPORTED_SET)
{
    LogCallsAs(name);
}

void PropertySetDouble::AnswerQuerySupported(REFGUID propertySet, DWORD propertyId, HRESULT result, DWORD support)
{
    std::lock_guard<std::mutex> guard(mutex);
    // A second call replaces the earlier pair; pairs do not add up.
    supportedSet = propertySet;
    supportedId = propertyId;
    supportResult = result;
    supportBits = support;
}

void PropertySetDouble::AnswerSet(HRESULT result)
{
    std::lock_guard<std::mutex> guard(mutex);
    setAnswer = result;
}

void PropertySetDouble::ScriptSet(std::vector<HRESULT> answers)
{
    std::lock_guard<std::mutex> guard(mutex);
    setScript.assign(answers.begin(), answers.end());
}

void PropertySetDouble::ForwardQueriesTo(IUnknown* target)
{
    std::lock_guard<std::mutex> guard(mutex);
    // Null turns forwarding off, and QueryOther then answers E_NOINTERFACE.
    queryTarget = target;
}

void PropertySetDouble::LiveOnlyWhileReferenced()
{
    std::lock_guard<std::mutex> guard(mutex);
    liveOnlyWhileReferenced = true;
}

int PropertySetDouble::CallsWhileReleased() const
{
    std::lock_guard<std::mutex> guard(mutex);
    return callsWhileReleased;
}

// The caller must hold the mutex. A call made at a count of zero or below is only counted and is
// still answered, so a test reads a number instead of meeting undefined behaviour.
void PropertySetDouble::NoteCallLocked()
{
    if (liveOnlyWhileReferenced && References() <= 0) {
        ++callsWhileReleased;
    }
}

std::vector<SetCall> PropertySetDouble::Sets() const
{
    std::lock_guard<std::mutex> guard(mutex);
    return sets;
}

std::vector<ULONG> PropertySetDouble::SentValues() const
{
    std::vector<ULONG> values;
    // Sets() takes the lock and returns a copy, so this method must not hold the lock itself: the
    // mutex is not recursive. Calls without a ULONG are skipped, so there may be fewer values than
    // calls.
    for (const SetCall& call : Sets()) {
        if (call.value) {
            values.push_back(*call.value);
        }
    }
    return values;
}

int PropertySetDouble::QuerySupportedCalls() const
{
    std::lock_guard<std::mutex> guard(mutex);
    return querySupportedCalls;
}

void PropertySetDouble::CollectReferences(ReferenceCounts& counts) const
{
    counts[name] = References();
}

HRESULT STDMETHODCALLTYPE PropertySetDouble::Set(REFGUID propertySet, DWORD propertyId, LPVOID instanceData,
                                                 DWORD instanceLength, LPVOID data, DWORD dataLength)
{
    // Only a buffer of exactly ULONG size is read as a number: a level of 2 is logged as "Set(2)",
    // a null or differently sized buffer as "Set".
    if (data != nullptr && dataLength == sizeof(ULONG)) {
        ULONG level = 0;
        std::memcpy(&level, data, sizeof(level));
        Record("Set(" + std::to_string(level) + ")");
    } else {
        Record("Set");
    }
    std::lock_guard<std::mutex> guard(mutex);
    NoteCallLocked();
    // The number is drawn under the mutex, so a double's own records stand in rising order. The
    // empty value and the S_OK are placeholders filled in below.
    SetCall call{g_nextSetSequence++, name,         propertySet, propertyId, instanceData,
                 instanceLength,      std::nullopt, dataLength,  S_OK};
    if (data != nullptr && dataLength == sizeof(ULONG)) {
        ULONG value = 0;
        std::memcpy(&value, data, sizeof(value));
        call.value = value;
    }
    // Scripted answers are used up first: after a script of E_FAIL and S_OK, the third call gets
    // setAnswer.
    if (setScript.empty()) {
        call.answer = setAnswer;
    } else {
        call.answer = setScript.front();
        setScript.pop_front();
    }
    sets.push_back(call);
    return call.answer;
}

HRESULT STDMETHODCALLTYPE PropertySetDouble::Get(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD, DWORD*)
{
    std::lock_guard<std::mutex> guard(mutex);
    NoteCallLocked();
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE PropertySetDouble::QuerySupported(REFGUID propertySet, DWORD propertyId, DWORD* support)
{
    Record("QuerySupported");
    std::lock_guard<std::mutex> guard(mutex);
    NoteCallLocked();
    ++querySupportedCalls;
    if (support == nullptr) {
        return E_POINTER;
    }
    *support = 0;
    // The set is checked before the property, so each mismatch has its own error, and the support
    // bits stay 0 in both.
    if (!IsEqualGUID(propertySet, supportedSet)) {
        return UNSUPPORTED_SET;
    }
    if (propertyId != supportedId) {
        return UNSUPPORTED_PROPERTY;
    }
    *support = supportBits;
    return supportResult;
}

HRESULT PropertySetDouble::QueryOther(REFIID iid, void** object)
{
    IUnknown* target = nullptr;
    {
        // The lock ends before the forwarded query, because the target may call back into this
        // double and the same thread cannot lock the mutex twice.
        std::lock_guard<std::mutex> guard(mutex);
        target = queryTarget;
    }
    if (target == nullptr) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    return target->QueryInterface(iid, object);
}

std::vector<SetCall> SetsInCallOrder(const std::vector<const PropertySetDouble*>& doubles)
{
    std::vector<SetCall> calls;
    for (const PropertySetDouble* propertySet : doubles) {
        const std::vector<SetCall> own = propertySet->Sets();
        calls.insert(calls.end(), own.begin(), own.end());
    }
    // Numbers are unique across distinct doubles, so the order is definite: records 1, 4 and 2, 3
    // become 1, 2, 3, 4.
    std::sort(calls.begin(), calls.end(), [](const SetCall& a, const SetCall& b) { return a.sequence < b.sequence; });
    return calls;
}

}  // namespace testsupport
