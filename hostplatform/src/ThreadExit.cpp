// Thread identities, and the references a thread holds on the module so that
// it can leave the module's code safely: FreeLibraryAndExitThread gives the
// reference back and ends the thread without returning into the module.
#include <atomic>
#include <cstdlib>

#include "Internal.h"

namespace hostplatform {
namespace {

// The one module of the host build; only a number, never dereferenced.
HMODULE const THIS_MODULE = reinterpret_cast<HMODULE>(static_cast<std::uintptr_t>(0x10000000u));  // NOLINT

std::atomic<DWORD> g_nextThreadId{1000};
std::atomic<DWORD> g_lastEndedThreadId{0};
thread_local DWORD t_threadId = 0;
thread_local bool t_startedByCreateThread = false;

// Guarded by KernelMutex().
struct ModuleState {
    int references = 0;
    std::condition_variable changed;
};

ModuleState& Module()
{
    static auto* state = new ModuleState;
    return *state;
}

// Guarded by its own mutex: a held thread must not keep the kernel's.
struct StartGate {
    std::mutex mutex;
    std::condition_variable opened;
    bool holding = false;
};

StartGate& Gate()
{
    static auto* gate = new StartGate;
    return *gate;
}

void OpenGate()
{
    StartGate& gate = Gate();
    std::lock_guard<std::mutex> guard(gate.mutex);
    gate.holding = false;
    gate.opened.notify_all();
}

// Carries FreeLibraryAndExitThread's exit code out of the start routine.
struct ThreadExit {
    DWORD exitCode;
};

// cppcheck-suppress constParameter ; a module handle is a value, never dereferenced
bool GiveBackReference(HMODULE module)
{
    if (module != THIS_MODULE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    std::lock_guard<std::mutex> guard(internal::KernelMutex());
    ModuleState& state = Module();
    --state.references;
    state.changed.notify_all();
    return true;
}

}  // namespace

DWORD internal::NewThreadId()
{
    return g_nextThreadId.fetch_add(1);
}

DWORD internal::RunThread(DWORD threadId, LPTHREAD_START_ROUTINE startAddress, LPVOID parameter)
{
    t_threadId = threadId;
    t_startedByCreateThread = true;
    DWORD exitCode = 0;
    try {
        exitCode = startAddress(parameter);
    } catch (const ThreadExit& exit) {
        exitCode = exit.exitCode;
    }
    g_lastEndedThreadId.store(threadId);
    return exitCode;
}

void internal::PassThreadStartGate()
{
    StartGate& gate = Gate();
    std::unique_lock<std::mutex> lock(gate.mutex);
    gate.opened.wait(lock, [&] { return !gate.holding; });
}

void internal::ResetThreadStarts()
{
    OpenGate();
}

void HoldThreadStarts()
{
    StartGate& gate = Gate();
    std::lock_guard<std::mutex> guard(gate.mutex);
    gate.holding = true;
}

void LetThreadsStart()
{
    OpenGate();
}

bool TakeIdOfLastEndedThread()
{
    const DWORD ended = g_lastEndedThreadId.load();
    if (ended == 0) {
        return false;
    }
    t_threadId = ended;
    return true;
}

int ModuleReferences()
{
    std::lock_guard<std::mutex> guard(internal::KernelMutex());
    return Module().references;
}

bool WaitForModuleReferences(int count, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(internal::KernelMutex());
    ModuleState& state = Module();
    return state.changed.wait_for(lock, timeout, [&] { return state.references == count; });
}

}  // namespace hostplatform

DWORD GetCurrentThreadId()
{
    if (hostplatform::t_threadId == 0) {
        hostplatform::t_threadId = hostplatform::internal::NewThreadId();
    }
    return hostplatform::t_threadId;
}

BOOL GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE* module)
{
    if (module == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *module = nullptr;
    if (auto error = hostplatform::internal::InjectedFault(hostplatform::HostFunction::GetModuleHandleExW)) {
        SetLastError(*error);
        return FALSE;
    }
    // Only the form the product uses: the module that holds an address.
    if ((flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) == 0 || moduleName == nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    if ((flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) == 0) {
        std::lock_guard<std::mutex> guard(hostplatform::internal::KernelMutex());
        ++hostplatform::Module().references;
    }
    *module = hostplatform::THIS_MODULE;
    return TRUE;
}

BOOL FreeLibrary(HMODULE module)
{
    return hostplatform::GiveBackReference(module) ? TRUE : FALSE;
}

FARPROC GetProcAddress(HMODULE /*module*/, LPCSTR /*name*/)
{
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

void FreeLibraryAndExitThread(HMODULE module, DWORD exitCode)
{
    if (!hostplatform::t_startedByCreateThread) {
        // Nothing to unwind to: a thread the host layer did not start.
        std::abort();
    }
    hostplatform::GiveBackReference(module);
    throw hostplatform::ThreadExit{exitCode};
}
