/*
 * Plays a capture filter that is also its driver's property set, and counts the calls that arrive
 * once its reference count has fallen to zero. The COM methods here begin with NoteCall, and the
 * kinds that can be held stop in PassGate until LetGo. The first Release to reach zero runs the
 * test's hook, releases the inner object and marks the proxy destroyed, but the C++ object stays
 * in place to go on counting. The mutex guards the scripted answers, the gate and the sent levels;
 * the lifetime flags and counters are atomic.
 */
#include "testsupport/doubles/ProxyFilterDouble.h"

#include <cstring>
#include <string>
#include <utility>

#include "common/MacrovisionBroadcast.h"
#include "relay/CopyProtection.h"
#include "testsupport/LiveObjects.h"

namespace testsupport {
namespace {

// 1170 is 0x492, so this is 0x80070492.
constexpr HRESULT UNSUPPORTED_SET = HRESULT_FROM_WIN32(1170);  // ERROR_SET_NOT_FOUND

}  // namespace

ProxyFilterDouble::ProxyFilterDouble(std::string filterName, IdentityKind proxyIdentity)
    : FilterDouble(std::move(filterName)), identityKind(proxyIdentity), supportResult(UNSUPPORTED_SET)
{
}

IUnknown* ProxyFilterDouble::Identity()
{
    return identityKind == IdentityKind::SeparateObject ? static_cast<IUnknown*>(&identityObject) : Unknown();
}

HRESULT STDMETHODCALLTYPE ProxyFilterDouble::IdentityObject::QueryInterface(REFIID iid, void** object)
{
    // Goes back to the proxy, so a query for IUnknown gives the same pointer from either object,
    // as COM identity requires.
    return owner.QueryInterface(iid, object);
}

ProxyFilterDouble::~ProxyFilterDouble()
{
    LetGo();
}

void ProxyFilterDouble::SetDriverAnswer(HRESULT result, ULONG stateWord)
{
    std::lock_guard<std::mutex> guard(mutex);
    driverResult = result;
    driverWord = stateWord;
}

void ProxyFilterDouble::AnswerCopyProtection(HRESULT result, DWORD support)
{
    std::lock_guard<std::mutex> guard(mutex);
    supportResult = result;
    supportBits = support;
}

void ProxyFilterDouble::HoldNext(HeldCall call)
{
    std::lock_guard<std::mutex> guard(mutex);
    heldNext = call;
    // Both flags keep their values from an earlier hold. Left true, they would make WaitUntilHeld
    // return at once and let the next held call straight through.
    holding = false;
    letGo = false;
}

bool ProxyFilterDouble::WaitUntilHeld(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mutex);
    // Tests a flag, so a call held before this wait began is seen too. False means that the
    // timeout passed first.
    return gateChanged.wait_for(lock, timeout, [this] { return holding; });
}

void ProxyFilterDouble::LetGo()
{
    std::lock_guard<std::mutex> guard(mutex);
    // Remembered until the next HoldNext: a call that reaches the gate after this does not block.
    letGo = true;
    gateChanged.notify_all();
}

void ProxyFilterDouble::PassGate(HeldCall call)
{
    std::unique_lock<std::mutex> lock(mutex);
    if (heldNext != call) {
        return;
    }
    // Disarmed before waiting, so a second call of the same kind passes. The wait gives up the
    // mutex, which WaitUntilHeld and LetGo need.
    heldNext = HeldCall::None;
    holding = true;
    gateChanged.notify_all();
    gateChanged.wait(lock, [this] { return letGo; });
}

std::vector<ULONG> ProxyFilterDouble::SentLevels() const
{
    std::lock_guard<std::mutex> guard(mutex);
    return sentLevels;
}

void ProxyFilterDouble::NoteCall()
{
    // The destroyed flag is set later than the zero flag, so a call between the two adds only to
    // the second counter.
    if (destroyed.load()) {
        ++callsAfterDestruction;
    }
    if (countReachedZero.load()) {
        ++callsAfterCountReachedZero;
    }
}

void ProxyFilterDouble::NoteReferenceTaken()
{
    if (countReachedZero.load()) {
        ++referencesAfterCountReachedZero;
    }
}

HRESULT STDMETHODCALLTYPE ProxyFilterDouble::QueryInterface(REFIID iid, void** object)
{
    NoteCall();
    NoteReferenceTaken();
    if (identityKind == IdentityKind::SeparateObject && object != nullptr && IsEqualGUID(iid, IID_IUnknown)) {
        *object = Identity();
        // Goes through the proxy's own AddRef, so after zero this query counts as 2 calls and 2
        // references taken.
        AddRef();
        return S_OK;
    }
    const HRESULT result = FilterDouble::QueryInterface(iid, object);
    if (IsEqualGUID(iid, IID_IBaseFilter)) {
        // Held after the query, unlike the other kinds: a successful caller already has its
        // reference while it waits.
        PassGate(HeldCall::BaseFilterQuery);
    }
    return result;
}

ULONG STDMETHODCALLTYPE ProxyFilterDouble::AddRef()
{
    NoteCall();
    NoteReferenceTaken();
    return FilterDouble::AddRef();
}

ULONG STDMETHODCALLTYPE ProxyFilterDouble::Release()
{
    NoteCall();
    const ULONG left = FilterDouble::Release();
    // A count brought back from 0 and down again destroys nothing twice
    // here: it is counted as a reference taken.
    if (left == 0 && !countReachedZero.exchange(true)) {
        // Taken out before it runs, so it runs once. The inner object is still reachable from it.
        if (const std::function<void()> inWindow = std::exchange(atCountReachedZero, nullptr)) {
            inWindow();
        }
        // The proxy's destruction: the inner object goes on this thread, and
        // the proxy's memory after that.
        if (orvantek::NonDelegatingUnknown* released = inner.exchange(nullptr)) {
            released->InnerRelease();
        }
        liveObjectsAtDestruction.store(testsupport::LiveObjects::Count());
        // Set last: calls the inner object makes while it is released count as after zero, not as
        // after destruction.
        destroyed.store(true);
    }
    return left;
}

HRESULT STDMETHODCALLTYPE ProxyFilterDouble::EnumPins(IEnumPins** enumerator)
{
    NoteCall();
    NoteReferenceTaken();
    // The call was noted before the gate, so one that arrived in time is not itself counted as
    // late if the count reaches zero while it is held.
    PassGate(HeldCall::EnumPins);
    return FilterDouble::EnumPins(enumerator);
}

HRESULT STDMETHODCALLTYPE ProxyFilterDouble::QueryFilterInfo(FILTER_INFO* info)
{
    NoteCall();
    PassGate(HeldCall::QueryFilterInfo);
    return FilterDouble::QueryFilterInfo(info);
}

HRESULT ProxyFilterDouble::QueryOther(REFIID iid, void** object)
{
    if (IsEqualGUID(iid, IID_IKsPropertySet)) {
        *object = static_cast<IKsPropertySet*>(this);
        AddRef();
        return S_OK;
    }
    if (SUCCEEDED(FilterDouble::QueryOther(iid, object))) {
        return S_OK;
    }
    // Asked last, and only until the proxy has let go of it.
    if (orvantek::NonDelegatingUnknown* innerObject = inner.load()) {
        return innerObject->InnerQueryInterface(iid, object);
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE ProxyFilterDouble::Get(REFGUID propertySetId, DWORD propertyId, LPVOID, DWORD, LPVOID data,
                                                 DWORD dataLength, DWORD* returned)
{
    NoteCall();
    Record("Get");
    ++getCalls;
    PassGate(HeldCall::DriverRead);
    if (!IsEqualGUID(propertySetId, orvantek::GUID_MacrovisionBroadcast) || propertyId != 0 || data == nullptr ||
        dataLength != sizeof(ULONG)) {
        return E_INVALIDARG;
    }
    // Locked only after PassGate, which takes the same non-recursive mutex. If the driver's answer
    // is a failure, the caller's buffer stays untouched.
    std::lock_guard<std::mutex> guard(mutex);
    if (SUCCEEDED(driverResult)) {
        std::memcpy(data, &driverWord, sizeof(ULONG));
        if (returned != nullptr) {
            *returned = sizeof(ULONG);
        }
    }
    return driverResult;
}

HRESULT STDMETHODCALLTYPE ProxyFilterDouble::Set(REFGUID propertySetId, DWORD propertyId, LPVOID, DWORD, LPVOID data,
                                                 DWORD dataLength)
{
    NoteCall();
    const bool oneValue = data != nullptr && dataLength == sizeof(ULONG);
    ULONG level = 0;
    if (oneValue) {
        std::memcpy(&level, data, sizeof(level));
    }
    // Logged before the gate and the checks: a 4-byte 2 shows as "Set(2)", other data as plain
    // "Set". SentLevels gets the value only once the call is let go and accepted.
    Record(oneValue ? "Set(" + std::to_string(level) + ")" : std::string("Set"));
    PassGate(HeldCall::LevelSet);
    if (!IsEqualGUID(propertySetId, orvantek::AM_KSPROPSETID_CopyProt) ||
        propertyId != orvantek::AM_PROPERTY_COPY_MACROVISION || !oneValue) {
        return E_INVALIDARG;
    }
    std::lock_guard<std::mutex> guard(mutex);
    sentLevels.push_back(level);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE ProxyFilterDouble::QuerySupported(REFGUID propertySetId, DWORD propertyId, DWORD* support)
{
    NoteCall();
    Record("QuerySupported");
    if (support == nullptr) {
        return E_POINTER;
    }
    *support = 0;
    if (!IsEqualGUID(propertySetId, orvantek::AM_KSPROPSETID_CopyProt) ||
        propertyId != orvantek::AM_PROPERTY_COPY_MACROVISION) {
        return UNSUPPORTED_SET;
    }
    std::lock_guard<std::mutex> guard(mutex);
    *support = supportBits;
    // The support bits are written even when this is a failure, as it is until
    // AnswerCopyProtection changes it.
    return supportResult;
}

}  // namespace testsupport
