// Plays the Kernel Streaming proxy filter towards an aggregated interface
// handler: the outer object, whose IKsPropertySet serves the driver's state
// word, which keeps the handler's inner IUnknown and forwards every query it
// does not answer itself to that inner object. Thread-safe: the handler's
// worker thread calls it while the test reads it.
#pragma once

#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "common/NonDelegatingUnknown.h"
#include "common/Platform.h"
#include "testsupport/doubles/ComObject.h"

namespace testsupport {

// One IKsPropertySet::Get as the driver saw it on entry.
struct PropertyGetCall {
    GUID propertySet;
    DWORD propertyId;
    void* instanceData;
    DWORD instanceLength;
    ULONG instanceValueOnEntry;  // valid when instanceLength is 4
    void* propertyData;
    DWORD propertyLength;
    DWORD* bytesReturned;
    DWORD bytesReturnedOnEntry;  // valid when bytesReturned is not null
};

class AggregatingOuter : public ComObject<IKsPropertySet> {
public:
    AggregatingOuter() { LogCallsAs(PROXY_NAME); }

    // What the driver answers to Get. The word is written to the property
    // data whatever the result, so a caller that trusts a failed Get shows.
    void SetDriverAnswer(HRESULT result, ULONG stateWord)
    {
        std::lock_guard<std::mutex> guard(mutex);
        driverResult = result;
        driverWord = stateWord;
    }

    // The inner object that unknown queries go to; not owned here.
    void SetInner(orvantek::NonDelegatingUnknown* innerObject) { inner.store(innerObject); }
    orvantek::NonDelegatingUnknown* Inner() const { return inner.load(); }
    // Drops the one reference the outer holds on its inner object, as the
    // proxy does when it goes; answers what InnerRelease returned.
    ULONG ReleaseInner()
    {
        orvantek::NonDelegatingUnknown* released = inner.exchange(nullptr);
        return released == nullptr ? 0 : released->InnerRelease();
    }

    // IBaseFilter queries are answered by `filter` from now on: the proxy's
    // filter side, played by a filter double that sits in a graph.
    void AnswerFilterQueriesWith(IBaseFilter* filter) { captureFilter.store(filter); }

    std::vector<PropertyGetCall> GetCalls() const
    {
        std::lock_guard<std::mutex> guard(mutex);
        return getCalls;
    }
    int GetCallCount() const
    {
        std::lock_guard<std::mutex> guard(mutex);
        return static_cast<int>(getCalls.size());
    }
    HRESULT STDMETHODCALLTYPE Get(REFGUID propertySetId, DWORD propertyId, LPVOID instanceData, DWORD instanceLength,
                                  LPVOID propertyData, DWORD propertyLength, DWORD* bytesReturned) override
    {
        Record("Get");
        std::lock_guard<std::mutex> guard(mutex);
        PropertyGetCall call{propertySetId, propertyId, instanceData, instanceLength, 0, propertyData, propertyLength,
                             bytesReturned, 0};
        if (instanceData != nullptr && instanceLength == sizeof(ULONG)) {
            std::memcpy(&call.instanceValueOnEntry, instanceData, sizeof(ULONG));
        }
        if (bytesReturned != nullptr) {
            call.bytesReturnedOnEntry = *bytesReturned;
        }
        getCalls.push_back(call);
        if (propertyData != nullptr && propertyLength >= sizeof(ULONG)) {
            std::memcpy(propertyData, &driverWord, sizeof(ULONG));
            if (bytesReturned != nullptr) {
                *bytesReturned = sizeof(ULONG);
            }
        }
        return driverResult;
    }
    HRESULT STDMETHODCALLTYPE Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QuerySupported(REFGUID, DWORD, DWORD*) override { return E_NOTIMPL; }

protected:
    HRESULT QueryOther(REFIID iid, void** object) override
    {
        if (IBaseFilter* filter = captureFilter.load(); filter != nullptr && IsEqualGUID(iid, IID_IBaseFilter)) {
            return filter->QueryInterface(iid, object);
        }
        if (orvantek::NonDelegatingUnknown* innerObject = inner.load()) {
            return innerObject->InnerQueryInterface(iid, object);
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

private:
    inline static const std::string PROXY_NAME = "proxy";
    mutable std::mutex mutex;
    HRESULT driverResult = S_OK;
    ULONG driverWord = 0;
    std::vector<PropertyGetCall> getCalls;
    std::atomic<orvantek::NonDelegatingUnknown*> inner{nullptr};
    std::atomic<IBaseFilter*> captureFilter{nullptr};
};

}  // namespace testsupport
