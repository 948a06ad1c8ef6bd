#include "handler/WorkerThread.h"

#include <utility>

#include "common/Allocation.h"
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
    HMODULE moduleReference = nullptr;
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&g_moduleAnchor),
                           &moduleReference) == FALSE) {
        return nullptr;
    }
    StartRecord* const record = NewNoThrow<StartRecord>(this, moduleReference);
    if (record == nullptr) {
        FreeLibrary(moduleReference);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    stopRequested.store(false);
    threadHandle = CreateThread(nullptr, 0, &WorkerThread::ThreadEntry, record, 0, &threadId);
    if (threadHandle == nullptr) {
        const DWORD error = GetLastError();  // CreateThread's, for the caller
        delete record;
        FreeLibrary(moduleReference);
        SetLastError(error);
        return nullptr;
    }
    startRecord = record;
    return threadHandle;
}

void WorkerThread::SettleEntry()
{
    StartRecord* const record = std::exchange(startRecord, nullptr);
    if (record == nullptr) {
        return;
    }
    if (record->entry.exchange(Entry::Abandoned) == Entry::NotEntered) {
        abandoned = true;  // the thread frees the record
    } else {
        delete record;
    }
}

void WorkerThread::Wait()
{
    if (threadHandle == nullptr) {
        return;
    }
    // Asked to stop before it has entered its routine, the thread has nothing
    // left to do for the object, and its start needs the loader lock, which
    // this thread may hold: it is abandoned instead of waited for.
    if (stopRequested.load()) {
        SettleEntry();
    }
    if (abandoned || OnWorkerThreadOf(this)) {
        return;
    }
    // The thread's end as well: ExitProcess ends the worker without its
    // event before DLL_PROCESS_DETACH, from where a release may come.
    const HANDLE ends[] = {doneWithObject.Get(), threadHandle};
    WaitForMultipleObjects(2, ends, FALSE, INFINITE);
}

void WorkerThread::HandOverDestruction()
{
    if (ending.exchange(Ending::HandedOver) == Ending::LetGo) {
        delete this;  // Wait returns as soon as the thread has set its event
    }
}

DWORD WINAPI WorkerThread::ThreadEntry(LPVOID parameter)
{
    auto* const record = static_cast<StartRecord*>(parameter);
    // Read before the exchange, after which the destruction may free the
    // record; until then only this thread can.
    WorkerThread* const self = record->owner;
    const HMODULE module = record->module;
    if (record->entry.exchange(Entry::Entered) == Entry::Abandoned) {
        // Destroyed before this thread could start, perhaps by a release
        // under the loader lock that this start waited for: nothing of the
        // object is left to touch.
        delete record;
        FreeLibraryAndExitThread(module, 0);
    }
    MarkCurrentThreadAsWorker(self);
    // DirectShow's own threads are COM threads: the graph's objects may be
    // called and destroyed here, in an application whose own threads are
    // all single-threaded. Without the apartment the loop runs as before.
    const HRESULT apartment = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    self->invoker(self->target, self->body);
    self->OnThreadExit();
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
