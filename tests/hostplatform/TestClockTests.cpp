/*
 * Checks the virtual clock that stands in for real time in timed waits and Sleep. The usual path
 * is to start a thread that waits, call WaitForSleepers until it is registered as asleep, and then
 * move time with Advance or end the wait with an event or Disable. Without the WaitForSleepers
 * step, Advance could run before the wait has begun. The last test turns the clock off and
 * measures a real wait.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include "HostPlatformTest.h"

namespace hostplatform_tests {
namespace {

using hostplatform::TestClock;

// Stands for a wait that has not come back yet; it differs from both WAIT_OBJECT_0 and
// WAIT_TIMEOUT.
constexpr DWORD NOT_RETURNED = 0xDEADBEEF;

// A thread that waits once on an event with a time-out and keeps the result.
class TimedWaiter {
public:
    TimedWaiter(HANDLE event, DWORD timeoutMs)
        : thread_([this, event, timeoutMs] { result_ = WaitForSingleObject(event, timeoutMs); })
    {
    }
    // A test that stopped early must not leave the thread asleep in virtual time.
    ~TimedWaiter()
    {
        // The thread is still joinable only if the test did not reach Join. Disable then wakes it
        // with a time-out, so that the join below can finish.
        if (thread_.joinable()) {
            TestClock::Disable();
        }
        Join();
    }

    // Blocks until the wait has returned. It may be called again, as the destructor does, and then
    // just gives the stored result.
    DWORD Join()
    {
        if (thread_.joinable()) {
            thread_.join();
        }
        return result_.load();
    }
    DWORD Result() const { return result_.load(); }

private:
    // Declared before thread_ and so initialised first: the thread may write its result as soon as
    // it starts.
    std::atomic<DWORD> result_{NOT_RETURNED};
    std::thread thread_;
};

class TestClockTest : public HostPlatformTest {
protected:
    void SetUp() override
    {
        HostPlatformTest::SetUp();
        TestClock::Enable();
    }
};

TEST_F(TestClockTest, TimedWaitEndsOnlyWhenAdvancePassesItsDeadline)
{
    ScopedHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    const auto realStart = std::chrono::steady_clock::now();
    TimedWaiter waiter(event.Get(), 5000);
    ASSERT_TRUE(TestClock::WaitForSleepers(1));

    // Stops 1 ms short of the 5000 ms deadline, so the waiter must still be asleep.
    TestClock::Advance(4999);
    EXPECT_EQ(TestClock::Sleepers(), 1);
    EXPECT_EQ(waiter.Result(), NOT_RETURNED);

    TestClock::Advance(1);
    EXPECT_EQ(TestClock::Sleepers(), 0);  // removed by Advance itself
    EXPECT_EQ(waiter.Join(), WAIT_TIMEOUT);
    EXPECT_EQ(TestClock::NowMs(), 5000u);
    // Virtual: it returned long before its real deadline would have come.
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::milliseconds(4000));
}

TEST_F(TestClockTest, SignalledEventEndsVirtualSleepAtOnce)
{
    // The second argument makes this an auto-reset event, so one successful wait uses up the
    // signal.
    ScopedHandle event(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    TimedWaiter waiter(event.Get(), 5000);
    ASSERT_TRUE(TestClock::WaitForSleepers(1));

    ASSERT_TRUE(SetEvent(event.Get()));

    EXPECT_EQ(waiter.Join(), WAIT_OBJECT_0);
    EXPECT_EQ(TestClock::Sleepers(), 0);
    // The event ended the wait; virtual time did not move.
    EXPECT_EQ(TestClock::NowMs(), 0u);
    EXPECT_EQ(WaitForSingleObject(event.Get(), 0), WAIT_TIMEOUT);  // the auto-reset wait consumed it
}

TEST_F(TestClockTest, DisableWakesEverySleeperWithTimeout)
{
    ScopedHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    // Two different deadlines on an event that is not set: only Disable can end both waits.
    TimedWaiter first(event.Get(), 5000);
    TimedWaiter second(event.Get(), 100000);
    ASSERT_TRUE(TestClock::WaitForSleepers(2));

    TestClock::Disable();

    EXPECT_EQ(first.Join(), WAIT_TIMEOUT);
    EXPECT_EQ(second.Join(), WAIT_TIMEOUT);
    EXPECT_FALSE(TestClock::Enabled());
}

TEST_F(TestClockTest, WaitForSleepersGivesUpAfterItsRealTimeout)
{
    // Nobody sleeps, so waiting for one sleeper fails after 20 ms of real time, while zero
    // sleepers is already met.
    EXPECT_FALSE(TestClock::WaitForSleepers(1, std::chrono::milliseconds(20)));
    EXPECT_TRUE(TestClock::WaitForSleepers(0, std::chrono::milliseconds(20)));
}

// Advance + WaitForSleepers(1) returns only once the woken thread has done its
// work and gone back to sleep, so a test can step a polling loop exactly.
TEST_F(TestClockTest, AdvanceThenWaitForSleepersStepsAPollingLoopExactly)
{
    ScopedHandle stop(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    std::atomic<int> polls{0};
    std::thread poller([&] {
        while (WaitForSingleObject(stop.Get(), 1000) == WAIT_TIMEOUT) {
            ++polls;
        }
    });
    // EXPECT and not ASSERT while the thread runs: leaving the test early would destroy a joinable
    // std::thread, which terminates the program.
    EXPECT_TRUE(TestClock::WaitForSleepers(1));

    for (int expected = 1; expected <= 3; ++expected) {
        TestClock::Advance(1000);
        EXPECT_TRUE(TestClock::WaitForSleepers(1));
        EXPECT_EQ(polls.load(), expected);
    }

    // The wait now returns WAIT_OBJECT_0 instead of a time-out, so the loop ends without another
    // count.
    EXPECT_TRUE(SetEvent(stop.Get()));
    poller.join();
    EXPECT_EQ(polls.load(), 3);
}

TEST_F(TestClockTest, ZeroTimeoutPollsAndSleepCountsAsSleeper)
{
    ScopedHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    // A zero time-out returns at once and does not register a sleeper, so it needs no Advance.
    EXPECT_EQ(WaitForSingleObject(event.Get(), 0), WAIT_TIMEOUT);
    EXPECT_EQ(TestClock::Sleepers(), 0);

    std::atomic<bool> slept{false};
    std::thread sleeper([&] {
        Sleep(250);
        slept = true;
    });
    EXPECT_TRUE(TestClock::WaitForSleepers(1));
    EXPECT_FALSE(slept.load());
    TestClock::Advance(250);
    sleeper.join();
    EXPECT_TRUE(slept.load());
}

TEST(TestClockDisabledTest, TimedWaitsTakeRealTime)
{
    // This test has no fixture, so it puts the clock into the state it needs itself.
    TestClock::Disable();
    ScopedHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    const auto start = std::chrono::steady_clock::now();

    EXPECT_EQ(WaitForSingleObject(event.Get(), 30), WAIT_TIMEOUT);

    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
    EXPECT_EQ(TestClock::Sleepers(), 0);
}

}  // namespace
}  // namespace hostplatform_tests
