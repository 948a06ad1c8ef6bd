#include "handler/WorkerThread.h"

#include "handler/ModuleWorkerThreads.h"

namespace orvantek {
namespace {

// An address inside this module, to find the module by.
const char g_moduleAnchor = 0;

}  // namespace

WorkerThread::~WorkerThread()
{
    if (threadHandle != nullptr) {
        RequestStop();
        Wait();
        // The thread may still be on its way out (waiting for the loader
        // lock, say); its handle is not needed for that.
        CloseHandle(threadHandle);
    }
}

HANDLE WorkerThread::StartErased(void* startTarget, const ErasedBody& startBody, BodyInvoker startInvoker)
{
    target = startTarget;
    body = startBody;
    invoker = startInvoker;
    if (!doneWithObject.Create(true, false) || !ReserveWorkerThreadMarks()) {
        return nullptr;
    }
    // Taken here, while the owner still counts among the module's objects,
    // so that the module cannot be unloaded before the thread has left it.
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&g_moduleAnchor),
                           &moduleReference) == FALSE) {
        moduleReference = nullptr;
        return nullptr;
    }
    stopRequested.store(false);
    threadHandle = CreateThread(nullptr, 0, &WorkerThread::ThreadEntry, this, 0, &threadId);
    if (threadHandle == nullptr) {
        const DWORD error = GetLastError();  // CreateThread's, for the caller
        FreeLibrary(moduleReference);
        moduleReference = nullptr;
        SetLastError(error);
    }
    return threadHandle;
}

void WorkerThread::Wait()
{
    if (threadHandle != nullptr && !OnWorkerThreadOf(this)) {
        WaitForSingleObject(doneWithObject.Get(), INFINITE);
    }
}

void WorkerThread::HandOverDestruction()
{
    if (ending.exchange(Ending::HandedOver) == Ending::LetGo) {
        delete this;  // Wait returns as soon as the thread has set its event
    }
}

DWORD WINAPI WorkerThread::ThreadEntry(LPVOID parameter)
{
    auto* self = static_cast<WorkerThread*>(parameter);
    MarkCurrentThreadAsWorker(self);
    // DirectShow's own threads are COM threads: the graph's objects may be
    // called and destroyed here, in an application whose own threads are
    // all single-threaded. Without the apartment the loop runs as before.
    const HRESULT apartment = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    self->invoker(self->target, self->body);
    self->OnThreadExit();
    const HMODULE module = self->moduleReference;
    const HANDLE done = self->doneWithObject.Get();
    void (*const afterDone)(void*) = self->afterDone;
    void* const afterDoneWhat = self->afterDoneWhat;
    MarkCurrentThreadAsWorker(nullptr);
    const bool handedOver = self->ending.exchange(Ending::LetGo) == Ending::HandedOver;
    // Set first on either way: the destructor's Wait then returns at once
    // here too.
    SetEvent(done);
    if (handedOver) {
        delete self;
    }  // otherwise the event was the last access to the object
    // Still a worker thread of the module (its mark stays), so that a last
    // release that this runs hands its destruction over instead of waiting.
    if (afterDone != nullptr) {
        afterDone(afterDoneWhat);
    }
    // After the event: a destructor waiting for it may hold the loader lock,
    // which the apartment's end may need.
    if (SUCCEEDED(apartment)) {
        CoUninitialize();
    }
    // The module may be unloaded as soon as its reference goes: give it back
    // and end the thread in one call that never returns here.
    FreeLibraryAndExitThread(module, 0);
}

}  // namespace orvantek
