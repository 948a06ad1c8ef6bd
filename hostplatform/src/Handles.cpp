// Events and threads behind a table of handles. A handle is only a number:
// every call looks it up, so a stale or made-up handle fails with
// ERROR_INVALID_HANDLE instead of touching freed memory. Objects are shared
// between the table, running waits and the thread itself, so closing a handle
// never ends an object that is still in use.
//
// A thread has ended, and its handle is signalled, only when its OS thread has
// exited: after its start routine has returned and its thread-local objects
// have been destroyed, as a Windows thread ends only after its detach
// notifications. A watcher joins the thread to know; until then the exit code
// reads STILL_ACTIVE.
#include <atomic>
#include <future>
#include <memory>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Internal.h"

namespace hostplatform {
namespace {

struct KernelObject {
    enum class Kind { Event, Thread };
    explicit KernelObject(Kind objectKind) : kind(objectKind) {}

    const Kind kind;
    bool manualReset = true;
    bool signalled = false;
    DWORD exitCode = STILL_ACTIVE;
    std::condition_variable changed;
    // Threads only: the OS thread, joined by its watcher, and what the start
    // routine returned, written before that join and read after it.
    std::thread runner;
    DWORD routineResult = 0;
};

using ObjectPointer = std::shared_ptr<KernelObject>;

// Guarded by KernelMutex().
struct HandleTable {
    std::uintptr_t nextHandle = 0x100;
    std::unordered_map<HANDLE, ObjectPointer> objects;
};

HandleTable& Handles()
{
    static auto* table = new HandleTable;
    return *table;
}

thread_local DWORD t_lastError = ERROR_SUCCESS;

HANDLE Insert(const std::lock_guard<std::mutex>& /*heldKernelLock*/, ObjectPointer object)
{
    HandleTable& table = Handles();
    // Multiples of 4 as on Windows; never reused, so a closed handle stays invalid.
    // Only a number: never dereferenced, only looked up.
    auto* handle = reinterpret_cast<HANDLE>(table.nextHandle);  // NOLINT(performance-no-int-to-ptr)
    table.nextHandle += 4;
    table.objects.emplace(handle, std::move(object));
    return handle;
}

ObjectPointer Find(HANDLE handle)
{
    HandleTable& table = Handles();
    auto it = table.objects.find(handle);
    return it == table.objects.end() ? nullptr : it->second;
}

// Notified with each object's own: a wait for the first of several objects
// waits on this one.
std::condition_variable& AnyObjectSignalled()
{
    static auto* signalled = new std::condition_variable;
    return *signalled;
}

void NotifySignalled(KernelObject& object)
{
    object.changed.notify_all();
    AnyObjectSignalled().notify_all();
}

bool FailWith(DWORD error)
{
    SetLastError(error);
    return false;
}

}  // namespace

int OpenHandleCount()
{
    std::lock_guard<std::mutex> guard(internal::KernelMutex());
    return static_cast<int>(Handles().objects.size());
}

}  // namespace hostplatform

using hostplatform::HostFunction;
using hostplatform::KernelObject;
using hostplatform::internal::InjectedFault;
using hostplatform::internal::KernelMutex;

DWORD GetLastError()
{
    return hostplatform::t_lastError;
}

void SetLastError(DWORD code)
{
    hostplatform::t_lastError = code;
}

// The name is ignored: the product uses unnamed events only.
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES /*attributes*/, BOOL manualReset, BOOL initialState, LPCSTR /*name*/)
{
    if (auto error = InjectedFault(HostFunction::CreateEventA)) {
        SetLastError(*error);
        return nullptr;
    }
    auto event = std::make_shared<KernelObject>(KernelObject::Kind::Event);
    event->manualReset = manualReset != FALSE;
    event->signalled = initialState != FALSE;
    std::lock_guard<std::mutex> guard(KernelMutex());
    return hostplatform::Insert(guard, std::move(event));
}

static BOOL SetEventState(HANDLE handle, bool signalled)
{
    std::lock_guard<std::mutex> guard(KernelMutex());
    auto object = hostplatform::Find(handle);
    if (object == nullptr || object->kind != KernelObject::Kind::Event) {
        return hostplatform::FailWith(ERROR_INVALID_HANDLE);
    }
    object->signalled = signalled;
    if (signalled) {
        hostplatform::NotifySignalled(*object);
    }
    return TRUE;
}

BOOL SetEvent(HANDLE event)
{
    if (auto error = InjectedFault(HostFunction::SetEvent)) {
        return hostplatform::FailWith(*error);
    }
    return SetEventState(event, true);
}

BOOL ResetEvent(HANDLE event)
{
    return SetEventState(event, false);
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    if (auto error = InjectedFault(HostFunction::WaitForSingleObject)) {
        SetLastError(*error);
        return WAIT_FAILED;
    }
    std::unique_lock<std::mutex> lock(KernelMutex());
    // Held for the whole wait: CloseHandle meanwhile does not end the object.
    auto object = hostplatform::Find(handle);
    if (object == nullptr) {
        lock.unlock();
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    const auto outcome =
        hostplatform::internal::WaitUntil(lock, object->changed, milliseconds, [&] { return object->signalled; });
    if (outcome == hostplatform::internal::WaitOutcome::TimedOut) {
        return WAIT_TIMEOUT;
    }
    if (object->kind == KernelObject::Kind::Event && !object->manualReset) {
        object->signalled = false;
    }
    return WAIT_OBJECT_0;
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds)
{
    if (auto error = InjectedFault(HostFunction::WaitForMultipleObjects)) {
        SetLastError(*error);
        return WAIT_FAILED;
    }
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr || waitAll != FALSE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::unique_lock<std::mutex> lock(KernelMutex());
    // Held for the whole wait, as in WaitForSingleObject.
    std::vector<hostplatform::ObjectPointer> objects;
    for (DWORD index = 0; index < count; ++index) {
        objects.push_back(hostplatform::Find(handles[index]));
        if (objects.back() == nullptr) {
            lock.unlock();
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
    }
    std::size_t first = 0;
    const auto anySignalled = [&] {
        for (first = 0; first < objects.size(); ++first) {
            if (objects[first]->signalled) {
                return true;
            }
        }
        return false;
    };
    const auto outcome =
        hostplatform::internal::WaitUntil(lock, hostplatform::AnyObjectSignalled(), milliseconds, anySignalled);
    if (outcome == hostplatform::internal::WaitOutcome::TimedOut) {
        return WAIT_TIMEOUT;
    }
    KernelObject& signalled = *objects[first];
    if (signalled.kind == KernelObject::Kind::Event && !signalled.manualReset) {
        signalled.signalled = false;
    }
    return WAIT_OBJECT_0 + static_cast<DWORD>(first);
}

// Only creationFlags 0 is supported: the product never starts a thread suspended.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES /*attributes*/, SIZE_T /*stackSize*/, LPTHREAD_START_ROUTINE startAddress,
                    LPVOID parameter, DWORD creationFlags, LPDWORD threadId)
{
    if (auto error = InjectedFault(HostFunction::CreateThread)) {
        SetLastError(*error);
        return nullptr;
    }
    if (startAddress == nullptr || creationFlags != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto thread = std::make_shared<KernelObject>(KernelObject::Kind::Thread);
    HANDLE handle = nullptr;
    {
        std::lock_guard<std::mutex> guard(KernelMutex());
        handle = hostplatform::Insert(guard, thread);
    }
    // The routine waits until its watcher exists, so that a watcher that cannot
    // be started leaves no thread behind that nobody would ever signal for.
    std::promise<bool> watched;
    const DWORD id = hostplatform::internal::NewThreadId();
    KernelObject* object = thread.get();  // outlived by the watcher's reference
    try {
        thread->runner = std::thread([object, startAddress, parameter, id, mayRun = watched.get_future()]() mutable {
            if (mayRun.get()) {
                hostplatform::internal::PassThreadStartGate();
                object->routineResult = hostplatform::internal::RunThread(id, startAddress, parameter);
            }
        });
        try {
            std::thread([thread] {
                thread->runner.join();
                std::lock_guard<std::mutex> guard(KernelMutex());
                thread->exitCode = thread->routineResult;
                thread->signalled = true;
                hostplatform::NotifySignalled(*thread);
            }).detach();
        } catch (const std::system_error&) {
            watched.set_value(false);
            thread->runner.join();
            throw;
        }
    } catch (const std::system_error&) {
        std::lock_guard<std::mutex> guard(KernelMutex());
        hostplatform::Handles().objects.erase(handle);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    watched.set_value(true);
    if (threadId != nullptr) {
        *threadId = id;
    }
    return handle;
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode)
{
    std::lock_guard<std::mutex> guard(KernelMutex());
    auto object = hostplatform::Find(thread);
    if (object == nullptr || object->kind != KernelObject::Kind::Thread) {
        return hostplatform::FailWith(ERROR_INVALID_HANDLE);
    }
    if (exitCode == nullptr) {
        return hostplatform::FailWith(ERROR_INVALID_PARAMETER);
    }
    *exitCode = object->exitCode;
    return TRUE;
}

BOOL CloseHandle(HANDLE handle)
{
    if (auto error = InjectedFault(HostFunction::CloseHandle)) {
        return hostplatform::FailWith(*error);
    }
    std::lock_guard<std::mutex> guard(KernelMutex());
    if (hostplatform::Handles().objects.erase(handle) == 0) {
        return hostplatform::FailWith(ERROR_INVALID_HANDLE);
    }
    return TRUE;
}

void Sleep(DWORD milliseconds)
{
    std::condition_variable neverNotified;
    std::unique_lock<std::mutex> lock(KernelMutex());
    hostplatform::internal::WaitUntil(lock, neverNotified, milliseconds, [] { return false; });
}
