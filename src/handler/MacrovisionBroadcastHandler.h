#pragma once

#include "common/IMacrovisionBroadcast.h"
#include "common/Platform.h"
#include "handler/EventHandle.h"
#include "handler/InnerUnknown.h"
#include "handler/WorkerThread.h"
#include "relay/RelayTrace.h"

namespace orvantek {

// The interface handler that the Kernel Streaming proxy filter aggregates for
// GUID_MacrovisionBroadcast. For its whole life one worker thread relays the
// driver's copy-protection level to the graph's sinks.
class MacrovisionBroadcastHandler final : public InnerUnknown, public IMacrovisionBroadcast, public WorkerThread {
public:
    // `propertySet` is the outer object's IKsPropertySet; it is both the
    // controlling unknown and the driver's property set, held without a
    // reference. `startResult` receives S_OK, or the failure to create the stop
    // event or the worker thread, in which case the object must be destroyed.
    MacrovisionBroadcastHandler(IKsPropertySet* propertySet, HRESULT* startResult);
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
    // Manual reset, so that a signal given while the loop is between two
    // waits still ends the next one.
    EventHandle stopEvent;
    // Raised on the worker thread when one of its own releases destroyed the
    // outer object; written and read on that thread only.
    bool outerGone = false;
    // Off unless the registry turned it on at creation.
    RelayTrace trace;
};

}  // namespace orvantek
