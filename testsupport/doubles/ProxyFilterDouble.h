// The Kernel Streaming proxy filter as an aggregated handler meets it on the
// way out of a graph: one object that is both the capture filter and the
// driver's IKsPropertySet, with one reference count. When that count falls to
// zero it is destroyed as the proxy is: it lets go of its inner object on the
// thread of that last Release, and from then on every call that still
// reaches it is counted. One call can be held on its thread until the test
// lets it go, so that the test can drop its reference while a worker is
// inside that call. Thread-safe.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/NonDelegatingUnknown.h"
#include "common/Platform.h"
#include "testsupport/doubles/FilterDouble.h"

namespace testsupport {

class ProxyFilterDouble : public FilterDouble, public IKsPropertySet {
public:
    enum class HeldCall { None, BaseFilterQuery, EnumPins, DriverRead, QueryFilterInfo, LevelSet };
    // Whose pointer the proxy's COM identity (its IUnknown) is: the first
    // interface's, as the doubles' usually is, or an object of its own, as
    // an aggregating object's non-delegating unknown is.
    enum class IdentityKind { FirstInterface, SeparateObject };

    explicit ProxyFilterDouble(std::string filterName = "proxy", IdentityKind identity = IdentityKind::FirstInterface);
    ProxyFilterDouble(const ProxyFilterDouble&) = delete;
    ProxyFilterDouble& operator=(const ProxyFilterDouble&) = delete;
    ~ProxyFilterDouble() override;

    // What the driver answers to Get.
    void SetDriverAnswer(HRESULT result, ULONG stateWord);
    // The inner object; the proxy owns the one reference given with it.
    void SetInner(orvantek::NonDelegatingUnknown* innerObject) { inner.store(innerObject); }
    // Its own IKsPropertySet answers the copy-protection support question so.
    void AnswerCopyProtection(HRESULT result, DWORD support);

    // The next call of that kind blocks on its thread until LetGo().
    void HoldNext(HeldCall call);
    bool WaitUntilHeld(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    void LetGo();

    bool Destroyed() const { return destroyed.load(); }
    int CallsAfterDestruction() const { return callsAfterDestruction.load(); }
    // Calls that came after the Release that brought the count to 0, the
    // proxy's destruction included: nothing may reach an object then.
    int CallsAfterCountReachedZero() const { return callsAfterCountReachedZero.load(); }
    // Of those, the ones that take a counted reference on the proxy (AddRef,
    // QueryInterface, EnumPins, whose enumerator holds its filter): a count
    // brought back from 0 ends in a second destruction, or a freed object.
    int ReferencesTakenAfterCountReachedZero() const { return referencesAfterCountReachedZero.load(); }
    // Runs on the thread whose Release brought the count to 0, before the
    // proxy lets go of its inner object: the window in which the proxy is in
    // its destruction and its handler does not know it yet.
    void AtCountReachedZero(std::function<void()> inWindow) { atCountReachedZero = std::move(inWindow); }
    // Its COM identity: what a query for IUnknown answers, and what the
    // proxy passes as the outer object when it creates its handler.
    IUnknown* Identity();
    int GetCalls() const { return getCalls.load(); }
    // The module's live objects just after its destruction let go of the
    // inner object: whether the inner object was freed inside that call.
    LONG LiveObjectsAtDestruction() const { return liveObjectsAtDestruction.load(); }
    std::vector<ULONG> SentLevels() const;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** pins) override;
    HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) override;

    HRESULT STDMETHODCALLTYPE Set(REFGUID propertySet, DWORD propertyId, LPVOID instanceData, DWORD instanceLength,
                                  LPVOID data, DWORD dataLength) override;
    HRESULT STDMETHODCALLTYPE Get(REFGUID propertySet, DWORD propertyId, LPVOID instanceData, DWORD instanceLength,
                                  LPVOID data, DWORD dataLength, DWORD* returned) override;
    HRESULT STDMETHODCALLTYPE QuerySupported(REFGUID propertySet, DWORD propertyId, DWORD* support) override;

protected:
    HRESULT QueryOther(REFIID iid, void** object) override;

private:
    // The proxy's own IUnknown, apart from its other interfaces.
    class IdentityObject : public IUnknown {
    public:
        explicit IdentityObject(ProxyFilterDouble& proxy) : owner(proxy) {}
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
        ULONG STDMETHODCALLTYPE AddRef() override { return owner.AddRef(); }
        ULONG STDMETHODCALLTYPE Release() override { return owner.Release(); }

    private:
        ProxyFilterDouble& owner;
    };

    void NoteCall();
    void NoteReferenceTaken();
    void PassGate(HeldCall call);

    const IdentityKind identityKind;
    IdentityObject identityObject{*this};
    std::atomic<bool> countReachedZero{false};
    std::atomic<int> callsAfterCountReachedZero{0};
    std::atomic<int> referencesAfterCountReachedZero{0};
    std::function<void()> atCountReachedZero;
    std::atomic<orvantek::NonDelegatingUnknown*> inner{nullptr};
    std::atomic<bool> destroyed{false};
    std::atomic<int> callsAfterDestruction{0};
    std::atomic<int> getCalls{0};
    std::atomic<LONG> liveObjectsAtDestruction{-1};

    mutable std::mutex mutex;
    std::condition_variable gateChanged;
    HeldCall heldNext = HeldCall::None;
    bool holding = false;
    bool letGo = false;
    HRESULT driverResult = S_OK;
    ULONG driverWord = 0;
    HRESULT supportResult;
    DWORD supportBits = 0;
    std::vector<ULONG> sentLevels;
};

}  // namespace testsupport
