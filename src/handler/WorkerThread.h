#pragma once

#include <atomic>
#include <cstring>

#include "common/EventHandle.h"
#include "common/Platform.h"

namespace orvantek {

// Runs one member operation of an object on a thread of its own, in the
// multithreaded apartment. The owner asks the body to return through
// `stopRequested` and waits with Wait() until the thread is done with the
// object: for an event the thread sets after its last access, or for the
// thread's end, whichever comes first. Not for the end alone, which needs the
// loader lock that a releasing thread may hold (a release from DllMain or a
// static destructor); not for the event alone, which a thread killed by
// ExitProcess never sets. A thread that has not yet entered its routine is
// not waited for at all: its start needs the loader lock too. It finds the
// object abandoned and leaves without touching it. The thread holds its own
// reference on the module and gives it back as it ends, so it never runs in
// an unloaded module even though nobody waits for its end.
//
// A last release on any worker thread of this module must not wait: that
// worker may be the one it would wait for, or one that waits the same way
// for this thread. Such an owner hands the destruction to the object's own
// thread (HandOverDestruction), which destroys it once the body has returned.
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

    // Returns once the started thread is done with the object, or at once
    // when none was started or when called on the worker itself. After a
    // stop request, a thread that has not yet entered its routine is not
    // waited for: it runs nothing of the object (neither the body nor
    // OnThreadExit) and leaves. Never pumps messages.
    void Wait();

    // The started thread's id; 0 before a start.
    DWORD ThreadId() const { return threadId; }

    // Runs on the worker thread after the body has returned, before the
    // thread lets go of the object; must neither destroy the object nor wait
    // for the thread.
    virtual void OnThreadExit() {}

protected:
    void RequestStop() { stopRequested.store(true); }
    bool Started() const { return threadHandle != nullptr; }
    // The started thread's handle, still owned by this object; null before a
    // start.
    HANDLE ThreadHandle() const { return threadHandle; }
    // True once Wait has found that the thread had not entered its routine,
    // which then never ran.
    bool ThreadAbandoned() const { return abandoned; }
    // For an owner whose last release came on one of this module's worker
    // threads, once it has asked the body to return: the object's own thread
    // destroys it after the body, unless it has already let go of the object,
    // in which case this waits for that (it is past every wait of its own)
    // and destroys it here. The object may be gone once this returns.
    void HandOverDestruction();
    // For the body, before it returns: the thread runs `release` on `what`
    // once it is done with the object (its event set, the object perhaps
    // gone), still in its apartment and in the module. `release` must touch
    // nothing of the object: a destructor may be waiting for that event
    // under the loader lock, which a release may need.
    void ReleaseWhenDone(void (*release)(void* what), void* what)
    {
        afterDone = release;
        afterDoneWhat = what;
    }

    // Shared with the worker thread as a whole single byte, without a lock.
    std::atomic<bool> stopRequested{false};

private:
    // The body's member pointer, its class erased by copying its bytes; the
    // copy keeps the this adjustment it carries for the target's class.
    struct ErasedBody {
        alignas(void (WorkerThread::*)()) unsigned char bytes[sizeof(void(WorkerThread::*)())];
    };
    using BodyInvoker = void (*)(void* target, const ErasedBody& body);

    // Who destroys the object, settled by one exchange on each side.
    enum class Ending : LONG { BodyRunning, HandedOver, LetGo };

    // Whether the thread's routine got to the object before its destruction
    // did, settled by one exchange on each side; the second frees the record.
    enum class Entry : LONG { NotEntered, Entered, Abandoned };
    // The thread's parameter: what it needs to start, in a block of its own,
    // since the object may be gone by the time its routine runs.
    struct StartRecord {
        StartRecord(WorkerThread* thread, HMODULE moduleReference) : owner(thread), module(moduleReference) {}
        WorkerThread* owner;
        // The thread's reference on the module, taken by Start and given
        // back by the thread as it ends.
        HMODULE module;
        std::atomic<Entry> entry{Entry::NotEntered};
    };

    template <typename Target>
    static void InvokeBody(void* target, const ErasedBody& body);

    HANDLE StartErased(void* target, const ErasedBody& body, BodyInvoker invoker);
    // The destruction's side of the entry exchange, made once.
    void SettleEntry();
    static DWORD WINAPI ThreadEntry(LPVOID parameter);

    HANDLE threadHandle = nullptr;
    // Set by the thread after its last access to the object, when it does
    // not destroy the object itself.
    EventHandle doneWithObject;
    std::atomic<Ending> ending{Ending::BodyRunning};
    // Until SettleEntry; the thread may have freed it after that.
    StartRecord* startRecord = nullptr;
    bool abandoned = false;  // the thread had not entered its routine
    DWORD threadId = 0;
    ErasedBody body{};
    void* target = nullptr;
    BodyInvoker invoker = nullptr;
    void (*afterDone)(void*) = nullptr;
    void* afterDoneWhat = nullptr;
};

static_assert(sizeof(std::atomic<bool>) == 1, "the stop flag is a single byte");
static_assert(std::atomic<bool>::is_always_lock_free, "the stop flag needs no lock");

template <typename Target>
HANDLE WorkerThread::Start(Target* startTarget, void (Target::*startBody)())
{
    static_assert(sizeof(startBody) == sizeof(ErasedBody) && alignof(decltype(startBody)) <= alignof(ErasedBody),
                  "the body fits the erased storage");
    ErasedBody erased;
    std::memcpy(erased.bytes, &startBody, sizeof(startBody));
    return StartErased(startTarget, erased, &InvokeBody<Target>);
}

template <typename Target>
void WorkerThread::InvokeBody(void* erasedTarget, const ErasedBody& erasedBody)
{
    void (Target::*typedBody)() = nullptr;
    std::memcpy(&typedBody, erasedBody.bytes, sizeof(typedBody));
    (static_cast<Target*>(erasedTarget)->*typedBody)();
}

}  // namespace orvantek
