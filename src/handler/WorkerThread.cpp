#include "handler/WorkerThread.h"

namespace orvantek {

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
    stopRequested.store(false);
    // Raised before the thread exists, so that a Wait that comes before the
    // thread has begun still waits for it.
    running.store(true);
    threadHandle = CreateThread(nullptr, 0, &WorkerThread::ThreadEntry, this, 0, nullptr);
    if (threadHandle == nullptr) {
        running.store(false);  // leaves the thread's last error as CreateThread set it
    }
    return threadHandle;
}

void WorkerThread::Wait()
{
    // The thread handle, not `running`: after lowering the flag the worker
    // still executes this module's code until it has returned, and the module
    // may be unloaded once its objects are gone. A handle of an ended thread
    // is signalled, so this returns at once then.
    if (threadHandle != nullptr) {
        WaitForSingleObject(threadHandle, INFINITE);
    }
}

DWORD WINAPI WorkerThread::ThreadEntry(LPVOID parameter)
{
    auto* self = static_cast<WorkerThread*>(parameter);
    self->running.store(true);
    self->invoker(self->target, self->body);
    self->OnThreadExit();
    self->running.store(false);  // the last access to the object
    return 0;
}

}  // namespace orvantek
