#pragma once

#include "common/EventHandle.h"
#include "common/IMacrovisionBroadcast.h"
#include "common/Platform.h"
#include "handler/InnerUnknown.h"
#include "handler/WorkerThread.h"
#include "relay/OuterCallGate.h"
#include "relay/RelayTrace.h"

namespace orvantek {

// The interface handler that the Kernel Streaming proxy filter aggregates for
// GUID_MacrovisionBroadcast. For its whole life one worker thread relays the
// driver's copy-protection level to the graph's sinks.
class MacrovisionBroadcastHandler final : public InnerUnknown, public IMacrovisionBroadcast, public WorkerThread {
public:
    // `propertySet` is the outer object's IKsPropertySet; it is both the
    // controlling unknown and the driver's property set. `captureFilter` (may
    // be null) and `captureIdentity` are the outer's IBaseFilter and COM
    // identity. All are held without a reference. `startResult` receives
    // S_OK, or the failure to create an event or the worker thread, in which
    // case the object must be destroyed.
    MacrovisionBroadcastHandler(IKsPropertySet* propertySet, IBaseFilter* captureFilter,
                                const IUnknown* captureIdentity, HRESULT* startResult);
    ~MacrovisionBroadcastHandler() override;

    HRESULT STDMETHODCALLTYPE InnerQueryInterface(REFIID iid, void** object) override;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE GetDriverState(ULONG* stateWord) override;

protected:
    void OnLastRelease() override;

private:
    void PollLoop();

    IKsPropertySet* const propertySet;
    IBaseFilter* const captureFilter;
    const IUnknown* const captureIdentity;
    // Manual reset, so that a signal given while the loop is between two
    // waits still ends the next one.
    EventHandle stopEvent;
    OuterCallGate outerCalls;
    // Off unless the registry turned it on at creation.
    RelayTrace trace;
};

}  // namespace orvantek
