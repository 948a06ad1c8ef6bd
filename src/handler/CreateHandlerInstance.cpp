#include "handler/CreateHandlerInstance.h"

#include <memory>

#include "common/Allocation.h"
#include "common/InterfaceHolder.h"
#include "handler/MacrovisionBroadcastHandler.h"

namespace orvantek {

NonDelegatingUnknown* CreateHandlerInstance(IUnknown* outer, HRESULT* result)
{
    if (outer == nullptr) {
        OutputDebugStringA("No outer unknown object passed to interface handler!\n");
        *result = VFW_E_NEED_OWNER;
        return nullptr;
    }

    // Only whether a pointer came back counts, not the code of the query.
    InterfaceHolder<IKsPropertySet> propertySet;
    outer->QueryInterface(IID_IKsPropertySet, propertySet.ReceiveVoid());
    if (!propertySet) {
        OutputDebugStringA("Outer unknown doesn't support IKsPropertySet\n");
        // Not a failure code: the class factory reports a missing object
        // without one as E_OUTOFMEMORY.
        *result = S_OK;
        return nullptr;
    }

    // The capture filter and its identity are taken here, while the creator
    // holds the outer, and not by the worker at its start: an application
    // that binds the device and lets go at once would have the worker query
    // an outer in its final release. So the worker's first call on the outer
    // is a driver read after a full wait. An outer without IBaseFilter still
    // gets a handler that polls; its scans find no graph.
    InterfaceHolder<IBaseFilter> captureFilter(outer);
    const IUnknown* const captureIdentity = ComIdentity(captureFilter.Get());

    // The holders' references are given back on every way out: the handler
    // keeps the pointers without one, since the outer object outlives it.
    HRESULT started = E_UNEXPECTED;
    std::unique_ptr<MacrovisionBroadcastHandler> handler(
        NewNoThrow<MacrovisionBroadcastHandler>(propertySet.Get(), captureFilter.Get(), captureIdentity, &started));
    if (handler == nullptr) {
        OutputDebugStringA("Out of memory\n");
        *result = E_OUTOFMEMORY;
        return nullptr;
    }
    if (FAILED(started)) {
        *result = started;
        return nullptr;
    }
    *result = S_OK;
    return handler.release();
}

}  // namespace orvantek
