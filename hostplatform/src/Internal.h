// What the host layer's source files share with each other and nothing else.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "hostplatform/TestHooks.h"

namespace hostplatform::internal {

// Counts one call of `function` and answers the error it must fail with, if
// an injected fault says so.
std::optional<std::uint32_t> InjectedFault(HostFunction function);

// The one lock of every kernel object (events, threads, the handle table) and
// of the test clock, so that a wait can watch both without lock ordering.
std::mutex& KernelMutex();

enum class WaitOutcome { Ready, TimedOut };

// Waits, with `lock` holding KernelMutex(), until `ready()` holds or the time-out
// passes: 0 polls, INFINITE waits in real time, any other time-out sleeps in
// virtual time while the test clock is enabled. Whoever changes what `ready`
// reads must notify `changed` under the lock.
WaitOutcome WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, DWORD milliseconds,
                      const std::function<bool()>& ready);

// Runs a CreateThread start routine as thread `threadId`, and answers its
// exit code: what it returned, or what it passed to FreeLibraryAndExitThread.
DWORD RunThread(DWORD threadId, LPTHREAD_START_ROUTINE startAddress, LPVOID parameter);
DWORD NewThreadId();
// Blocks while HoldThreadStarts() is in force.
void PassThreadStartGate();

// Parts of Reset(), one per concern.
void ResetFaults();
void ResetDebugOutput();
void ResetClasses();
void ResetRegistry();
void ResetModuleFileName();
void ResetThreadStarts();

}  // namespace hostplatform::internal
