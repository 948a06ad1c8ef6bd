#include "handler/MacrovisionBroadcastHandler.h"

#include "common/MacrovisionBroadcast.h"
#include "common/Win32Result.h"
#include "handler/TraceSetting.h"
#include "relay/PollLoop.h"

namespace orvantek {

MacrovisionBroadcastHandler::MacrovisionBroadcastHandler(IKsPropertySet* kernelPropertySet, HRESULT* startResult)
    : InnerUnknown(kernelPropertySet), propertySet(kernelPropertySet), stopEvent(true, false)
{
    if (!stopEvent.IsValid()) {
        *startResult = LastErrorOrEFail();
        return;
    }
    // Set before the worker starts, which reads it; after the event's
    // failure was taken, since the registry may change the last error.
    if (const DWORD traceLevel = ReadTraceLevel(); traceLevel != 0) {
        trace.Start(traceLevel, NextTracedHandlerId());
    }
    // A handler without its thread would relay nothing and nobody would know.
    if (Start(this, &MacrovisionBroadcastHandler::PollLoop) == nullptr) {
        *startResult = LastErrorOrEFail();
        return;
    }
    if (trace.Enabled()) {
        trace.Created(ThreadId());
    }
    *startResult = S_OK;
}

MacrovisionBroadcastHandler::~MacrovisionBroadcastHandler()
{
    // The event ends the loop's wait at once; the flag stops a loop that is
    // busy between two waits. Nothing is freed before the thread has ended:
    // the event is closed by its member destructor after this body, and the
    // thread handle by the WorkerThread destructor after that. On the worker
    // thread itself (see OnLastRelease) the loop has already returned, and
    // Wait returns at once.
    stopEvent.Signal();
    RequestStop();
    Wait();
}

void MacrovisionBroadcastHandler::OnLastRelease()
{
    if (!OnWorkerThread()) {
        delete this;
        return;
    }
    // The worker dropped the last reference to the outer object: the
    // application let go while the worker held the proxy, its graph or a sink
    // that kept them alive. The outer is destroyed once this returns, so the
    // loop must end at once and call neither it nor any sink again; and the
    // loop is still on this thread's stack, so the object can only be freed
    // after it has returned.
    outerGone = true;
    DestroyWhenBodyReturns();
}

HRESULT STDMETHODCALLTYPE MacrovisionBroadcastHandler::InnerQueryInterface(REFIID iid, void** object)
{
    if (object == nullptr) {
        return E_POINTER;
    }
    if (IsEqualGUID(iid, GUID_MacrovisionBroadcast)) {
        auto* broadcast = static_cast<IMacrovisionBroadcast*>(this);
        *object = broadcast;
        broadcast->AddRef();  // counts on the outer object, as every reference to it must
        return S_OK;
    }
    if (IsEqualGUID(iid, IID_IUnknown)) {
        auto* inner = static_cast<NonDelegatingUnknown*>(this);
        *object = inner;
        inner->InnerAddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE MacrovisionBroadcastHandler::QueryInterface(REFIID iid, void** object)
{
    return owner->QueryInterface(iid, object);
}

ULONG STDMETHODCALLTYPE MacrovisionBroadcastHandler::AddRef()
{
    return owner->AddRef();
}

ULONG STDMETHODCALLTYPE MacrovisionBroadcastHandler::Release()
{
    return owner->Release();
}

HRESULT STDMETHODCALLTYPE MacrovisionBroadcastHandler::GetDriverState(ULONG* stateWord)
{
    if (stateWord == nullptr) {
        return E_POINTER;
    }
    // One buffer is both the instance data and the property data; it starts
    // defined so that the driver never sees stack garbage as instance data.
    ULONG buffer = 0;
    DWORD bytesReturned = 0;
    const HRESULT result = propertySet->Get(GUID_MacrovisionBroadcast, 0, &buffer, sizeof(buffer), &buffer,
                                            sizeof(buffer), &bytesReturned);
    if (SUCCEEDED(result)) {
        *stateWord = buffer;
    }
    return result;
}

void MacrovisionBroadcastHandler::PollLoop()
{
    const PollLoopContext context{propertySet, stopEvent.Get(), &stopRequested,
                                  this,        &outerGone,      trace.Enabled() ? &trace : nullptr};
    orvantek::PollLoop(context);
}

}  // namespace orvantek
