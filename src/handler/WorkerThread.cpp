#include "handler/WorkerThread.h"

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
        CloseHandle(threadHandle);
    }
}

HANDLE WorkerThread::StartErased(void* startTarget, const ErasedBody& startBody, BodyInvoker startInvoker)
{
    target = startTarget;
    body = startBody;
    invoker = startInvoker;
    // Taken here, while the owner still counts among the module's objects,
    // so that the module cannot be unloaded before the thread has left it.
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&g_moduleAnchor),
                           &moduleReference) == FALSE) {
        moduleReference = nullptr;
        return nullptr;
    }
    stopRequested.store(false);
    // Raised before the thread exists, so that a Wait that comes before the
    // thread has begun still waits for it.
    running.store(true);
    threadHandle = CreateThread(nullptr, 0, &WorkerThread::ThreadEntry, this, 0, &threadId);
    if (threadHandle == nullptr) {
        running.store(false);
        const DWORD error = GetLastError();  // CreateThread's, for the caller
        FreeLibrary(moduleReference);
        moduleReference = nullptr;
        SetLastError(error);
    }
    return threadHandle;
}

void WorkerThread::Wait()
{
    // The thread handle, not `running`: after lowering the flag the worker
    // still executes this module's code until it has returned, and the module
    // may be unloaded once its objects are gone. A handle of an ended thread
    // is signalled, so this returns at once then.
    if (threadHandle != nullptr && !OnWorkerThread()) {
        WaitForSingleObject(threadHandle, INFINITE);
    }
}

DWORD WINAPI WorkerThread::ThreadEntry(LPVOID parameter)
{
    auto* self = static_cast<WorkerThread*>(parameter);
    self->workerThreadId.store(GetCurrentThreadId());
    self->running.store(true);
    self->invoker(self->target, self->body);
    self->OnThreadExit();
    const HMODULE module = self->moduleReference;
    if (self->destroyWhenBodyReturns) {
        delete self;  // its Wait returns at once on this thread
    } else {
        // Identifiers of ended threads are reused: another thread that later
        // destroys the object must not take itself for this one.
        self->workerThreadId.store(0);
        self->running.store(false);  // the last access to the object
    }
    // With the object gone the module may be unloaded at any moment: give
    // its reference back and end the thread in one call that never returns
    // here.
    FreeLibraryAndExitThread(module, 0);
}

}  // namespace orvantek
