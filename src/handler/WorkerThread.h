#pragma once

#include <atomic>
#include <cstring>

#include "common/CompilerAttributes.h"
#include "common/Platform.h"

namespace orvantek {

// Runs one member operation of an object on a thread of its own. The owner
// asks the body to return through `stopRequested` and waits for the thread
// with Wait(); the destructor does both, then closes the thread handle, so the
// object is never freed while its thread may still run. When the owner's last
// reference goes on the worker itself, the owner hands the object's
// destruction to the thread instead (DestroyWhenBodyReturns). Either way the
// thread holds its own reference on the module while it runs and gives it
// back only as it ends, so that it never returns into an unloaded module.
class WorkerThread {
public:
    WorkerThread() = default;
    virtual ~WorkerThread();

    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Starts `body` on `target` on a new thread; called at most once. Returns
    // the thread's handle, still owned by this object, or null with the
    // thread's last error saying why.
    template <typename Target>
    HANDLE Start(Target* target, void (Target::*body)());

    // Returns once the started thread has ended, or at once when none was
    // started or when called on the worker itself, which cannot outwait its
    // own end. Never pumps messages.
    void Wait();

    // The started thread's id; 0 before a start.
    DWORD ThreadId() const { return threadId; }

    // Runs on the worker thread after the body has returned, while `running`
    // is still raised; must neither destroy the object nor wait for the thread.
    virtual void OnThreadExit() {}

protected:
    void RequestStop() { stopRequested.store(true); }
    bool OnWorkerThread() const { return workerThreadId.load() == GetCurrentThreadId(); }
    // Called on the worker thread only, by an owner whose last reference went
    // there: asks the body to return, and makes the thread destroy the object
    // once the body has returned, since nobody else will and the caller's
    // stack still runs inside the body.
    void DestroyWhenBodyReturns()
    {
        destroyWhenBodyReturns = true;
        RequestStop();
    }

    // Shared with the worker thread as whole single bytes, without a lock.
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> running{false};

private:
    // The body's member pointer, its class erased by copying its bytes; the
    // copy keeps the this adjustment it carries for the target's class.
    struct ErasedBody {
        alignas(void (WorkerThread::*)()) unsigned char bytes[sizeof(void(WorkerThread::*)())];
    };
    using BodyInvoker = void (*)(void* target, const ErasedBody& body);

    template <typename Target>
    static void InvokeBody(void* target, const ErasedBody& body);

    HANDLE StartErased(void* target, const ErasedBody& body, BodyInvoker invoker);
    static DWORD WINAPI ThreadEntry(LPVOID parameter);

    HANDLE threadHandle = nullptr;
    // Stored by the thread itself before the body runs, so that the thread
    // always recognises itself; 0 (no thread) until then.
    std::atomic<DWORD> workerThreadId{0};
    // The thread's reference on the module, taken by Start and given back
    // by the thread as it ends.
    HMODULE moduleReference = nullptr;
    bool destroyWhenBodyReturns = false;  // written and read on the worker only
    DWORD threadId = 0;
    ErasedBody body{};
    void* target = nullptr;
    BodyInvoker invoker = nullptr;
};

static_assert(sizeof(std::atomic<bool>) == 1, "the thread flags are single bytes");
static_assert(std::atomic<bool>::is_always_lock_free, "the thread flags need no lock");

template <typename Target>
HANDLE WorkerThread::Start(Target* startTarget, void (Target::*startBody)())
{
    static_assert(sizeof(startBody) == sizeof(ErasedBody) && alignof(decltype(startBody)) <= alignof(ErasedBody),
                  "the body fits the erased storage");
    ErasedBody erased;
    std::memcpy(erased.bytes, &startBody, sizeof(startBody));
    return StartErased(startTarget, erased, &InvokeBody<Target>);
}

// GCC's vptr check looks at the target after the member pointer's this
// adjustment and so rejects every valid call of a body from a base other than
// the first; the call itself is well-defined.
template <typename Target>
MVB_NO_SANITIZE_VPTR void WorkerThread::InvokeBody(void* erasedTarget, const ErasedBody& erasedBody)
{
    void (Target::*typedBody)() = nullptr;
    std::memcpy(&typedBody, erasedBody.bytes, sizeof(typedBody));
    (static_cast<Target*>(erasedTarget)->*typedBody)();
}

}  // namespace orvantek
