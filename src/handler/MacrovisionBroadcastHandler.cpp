#include "handler/MacrovisionBroadcastHandler.h"

#include "common/MacrovisionBroadcast.h"
#include "common/Win32Result.h"
#include "handler/ModuleWorkerThreads.h"
#include "handler/TraceSetting.h"
#include "relay/MacrovisionSinkList.h"
#include "relay/PollLoop.h"

namespace orvantek {
namespace {

void GiveBackSinks(void* chain)
{
    DetachedSinks(static_cast<SinkNode*>(chain)).GiveBack();
}

}  // namespace

MacrovisionBroadcastHandler::MacrovisionBroadcastHandler(IKsPropertySet* kernelPropertySet, IBaseFilter* capture,
                                                         const IUnknown* identity, HRESULT* startResult)
    : InnerUnknown(kernelPropertySet),
      propertySet(kernelPropertySet),
      captureFilter(capture),
      captureIdentity(identity),
      stopEvent(true, false)
{
    if (!stopEvent.IsValid() || !outerCalls.Create()) {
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
    // busy between two waits. Nothing is freed before the worker is done with
    // the object: the events are closed by their member destructors after
    // this body, and the thread handle by the WorkerThread destructor after
    // that. Where the destruction was handed over (see OnLastRelease) the
    // loop has already returned, and Wait ends as soon as the worker has set
    // its event.
    stopEvent.Signal();
    RequestStop();
    Wait();
    // Released before its worker entered the loop, which would have written
    // the trace's last line: written here instead.
    if (ThreadAbandoned() && trace.Enabled()) {
        trace.Ended();
    }
}

void MacrovisionBroadcastHandler::OnLastRelease()
{
    if (!Started() || !OnAnyWorkerThread()) {
        // The application's thread, which may hold the loader lock: Wait
        // needs nothing of it, since the worker leaves the module by itself.
        // The outer is in its destruction: the worker may be in the middle of
        // a poll, and must call it no more.
        outerCalls.Close(ThreadHandle());
        delete this;
        return;
    }
    // The last reference to the outer object went on a worker thread of this
    // module: this handler's own, whose release ended the outer during a poll,
    // or another handler's, whose scan held this outer's graph when the
    // application let go. Waiting here for this handler's worker could wait
    // for this very thread, or for a worker that waits the same way for it.
    // The outer is destroyed once this returns: no call of the worker may
    // reach it from then on, so the gate closes, a call in flight is waited
    // out, and the loop ends at its next look; the worker frees the object.
    outerCalls.Close(ThreadHandle());
    stopEvent.Signal();
    RequestStop();
    HandOverDestruction();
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
    const PollLoopContext context{
        captureFilter, captureIdentity, stopEvent.Get(), &stopRequested,
        this,          propertySet,     &outerCalls,     trace.Enabled() ? &trace : nullptr,
    };
    // A renderer's last release may wait for a thread of its own, whose end
    // needs the loader lock that the destructor's thread may hold while it
    // waits for this thread to be done with the object.
    DetachedSinks sinks = orvantek::PollLoop(context);
    if (!sinks.Empty()) {
        ReleaseWhenDone(&GiveBackSinks, sinks.Detach());
    }
}

}  // namespace orvantek
