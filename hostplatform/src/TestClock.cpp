// Virtual time for timed waits, and the wait primitive every waiting function
// goes through.
#include <algorithm>
#include <chrono>
#include <vector>

#include "Internal.h"

namespace hostplatform {
namespace {

// Lives on the stack of a thread inside WaitUntil, while the clock's list holds only its address.
// Code that takes it off the list for that thread must set woken under the same lock, because the
// thread reads woken to decide whether it is still listed.
struct Sleeper {
    std::uint64_t deadlineMs;
    std::condition_variable* changed;
    bool woken = false;
};

struct ClockState {
    bool enabled = false;
    std::uint64_t nowMs = 0;
    std::vector<Sleeper*> sleepers;
    std::condition_variable sleepersChanged;
};

// Guarded by KernelMutex(). Never destroyed, like the mutex itself.
ClockState& Clock()
{
    static auto* clock = new ClockState;
    return *clock;
}

// Notifies all because several waiters may share the condition variable; the flag tells this one
// that its time is up. The caller removes the sleeper from the list.
void Wake(Sleeper& sleeper)
{
    sleeper.woken = true;
    sleeper.changed->notify_all();
}

}  // namespace

std::mutex& internal::KernelMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

// The caller passes `lock` already holding KernelMutex(), which guards the clock's state. `ready`
// runs under it as well.
internal::WaitOutcome internal::WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                                          DWORD milliseconds, const std::function<bool()>& ready)
{
    if (ready()) {
        return WaitOutcome::Ready;
    }
    if (milliseconds == 0) {
        return WaitOutcome::TimedOut;
    }
    // An infinite wait is never listed as a sleeper, so Advance cannot end it and WaitForSleepers
    // does not count it.
    if (milliseconds == INFINITE) {
        changed.wait(lock, ready);
        return WaitOutcome::Ready;
    }
    ClockState& clock = Clock();
    if (!clock.enabled) {
        return changed.wait_for(lock, std::chrono::milliseconds(milliseconds), ready) ? WaitOutcome::Ready
                                                                                      : WaitOutcome::TimedOut;
    }
    // At nowMs 100 a wait of 50 gets deadline 150: Advance(49) leaves it asleep, Advance(50) wakes
    // it.
    Sleeper sleeper{clock.nowMs + milliseconds, &changed};
    clock.sleepers.push_back(&sleeper);
    clock.sleepersChanged.notify_all();
    changed.wait(lock, [&] { return sleeper.woken || ready(); });
    // A woken sleeper is already off the list; searching for it would yield end(), which must not
    // be erased.
    if (!sleeper.woken) {
        // Ended by the object, not by the clock: stop counting as a sleeper.
        clock.sleepers.erase(std::find(clock.sleepers.begin(), clock.sleepers.end(), &sleeper));
        clock.sleepersChanged.notify_all();
    }
    // Asked again, so an object that became ready by the time the clock woke the thread still
    // counts as Ready.
    return ready() ? WaitOutcome::Ready : WaitOutcome::TimedOut;
}

void TestClock::Enable()
{
    std::lock_guard<std::mutex> guard(internal::KernelMutex());
    ClockState& clock = Clock();
    clock.enabled = true;
    clock.nowMs = 0;
}

// Ends every virtual wait early: a sleeper whose object is not ready reports TimedOut, even before
// its deadline.
void TestClock::Disable()
{
    std::lock_guard<std::mutex> guard(internal::KernelMutex());
    ClockState& clock = Clock();
    clock.enabled = false;
    for (Sleeper* sleeper : clock.sleepers) {
        Wake(*sleeper);
    }
    clock.sleepers.clear();
    clock.sleepersChanged.notify_all();
}

bool TestClock::Enabled()
{
    std::lock_guard<std::mutex> guard(internal::KernelMutex());
    return Clock().enabled;
}

std::uint64_t TestClock::NowMs()
{
    std::lock_guard<std::mutex> guard(internal::KernelMutex());
    return Clock().nowMs;
}

void TestClock::Advance(std::uint64_t milliseconds)
{
    std::lock_guard<std::mutex> guard(internal::KernelMutex());
    ClockState& clock = Clock();
    clock.nowMs += milliseconds;
    // Removed here, not by the woken thread, so that WaitForSleepers after
    // Advance waits for the thread to do its work and sleep again.
    auto due = std::stable_partition(clock.sleepers.begin(), clock.sleepers.end(),
                                     [&](const Sleeper* sleeper) { return sleeper->deadlineMs > clock.nowMs; });
    // The woken threads need the mutex held here to go on, so their sleepers stay valid until the
    // list has dropped them.
    for (auto it = due; it != clock.sleepers.end(); ++it) {
        Wake(**it);
    }
    clock.sleepers.erase(due, clock.sleepers.end());
    clock.sleepersChanged.notify_all();
}

// Waits in real time for exactly `count` sleepers, not at least that many; false if the timeout
// passes first.
bool TestClock::WaitForSleepers(int count, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(internal::KernelMutex());
    ClockState& clock = Clock();
    return clock.sleepersChanged.wait_for(lock, timeout,
                                          [&] { return clock.sleepers.size() == static_cast<std::size_t>(count); });
}

int TestClock::Sleepers()
{
    std::lock_guard<std::mutex> guard(internal::KernelMutex());
    return static_cast<int>(Clock().sleepers.size());
}

}  // namespace hostplatform

DWORD GetTickCount()
{
    hostplatform::internal::InjectedFault(hostplatform::HostFunction::GetTickCount);
    std::lock_guard<std::mutex> guard(hostplatform::internal::KernelMutex());
    const hostplatform::ClockState& clock = hostplatform::Clock();
    if (clock.enabled) {
        // Keeps the low 32 bits, so the tick count wraps to 0 after 4294967295.
        return static_cast<DWORD>(clock.nowMs);
    }
    const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart).count());
}
