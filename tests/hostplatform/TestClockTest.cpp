// Host-only, all of them: the test clock is the host layer's own; on Windows
// time is real.
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <utility>

#include "HostPlatformFixture.h"

namespace tests {
namespace {

using hostplatform::TestClock;

constexpr DWORD NOT_RETURNED = 0xDEADBEEF;

// Runs one call on its own thread and keeps its result. A broken clock makes
// a test fail, not hang: results are awaited with a real-time limit, and the
// destructor ends any virtual sleep left before it joins.
class BackgroundCall {
public:
    explicit BackgroundCall(std::function<DWORD()> call)
        : result(promise.get_future().share()), thread([this, call = std::move(call)] { promise.set_value(call()); })
    {
    }
    ~BackgroundCall()
    {
        TestClock::Disable();
        thread.join();
    }

    DWORD Result(std::chrono::milliseconds patience = std::chrono::seconds(5)) const
    {
        return result.wait_for(patience) == std::future_status::ready ? result.get() : NOT_RETURNED;
    }
    bool Returned() const { return Result(std::chrono::milliseconds(0)) != NOT_RETURNED; }

private:
    std::promise<DWORD> promise;
    std::shared_future<DWORD> result;
    std::thread thread;
};

BackgroundCall TimedWait(HANDLE event, DWORD timeoutMs)
{
    return BackgroundCall([event, timeoutMs] { return WaitForSingleObject(event, timeoutMs); });
}

class TestClockTest : public HostPlatformFixture {
protected:
    void SetUp() override
    {
        HostPlatformFixture::SetUp();
        TestClock::Enable();
    }
};

TEST_F(TestClockTest, TimedWaitEndsOnlyWhenAdvancePassesItsDeadline)
{
    OwnedHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    const auto realStart = std::chrono::steady_clock::now();
    BackgroundCall waiter = TimedWait(event.Get(), 5000);
    ASSERT_TRUE(TestClock::WaitForSleepers(1));

    TestClock::Advance(4999);
    EXPECT_EQ(TestClock::Sleepers(), 1);
    EXPECT_FALSE(waiter.Returned());

    TestClock::Advance(1);
    EXPECT_EQ(TestClock::Sleepers(), 0);  // removed by Advance itself
    EXPECT_EQ(waiter.Result(), WAIT_TIMEOUT);
    EXPECT_EQ(TestClock::NowMs(), 5000u);
    // Virtual: it returned long before its real deadline would have come.
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::milliseconds(4000));
}

TEST_F(TestClockTest, SignalledEventEndsVirtualSleepAtOnce)
{
    OwnedHandle event(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    BackgroundCall waiter = TimedWait(event.Get(), 5000);
    ASSERT_TRUE(TestClock::WaitForSleepers(1));

    ASSERT_TRUE(SetEvent(event.Get()));

    EXPECT_EQ(waiter.Result(), WAIT_OBJECT_0);
    EXPECT_EQ(TestClock::Sleepers(), 0);
    EXPECT_EQ(TestClock::NowMs(), 0u);
    EXPECT_EQ(WaitForSingleObject(event.Get(), 0), WAIT_TIMEOUT);  // the auto-reset wait consumed it
}

TEST_F(TestClockTest, DisableWakesEverySleeperWithTimeout)
{
    OwnedHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    BackgroundCall first = TimedWait(event.Get(), 5000);
    BackgroundCall second = TimedWait(event.Get(), 100000);
    ASSERT_TRUE(TestClock::WaitForSleepers(2));

    TestClock::Disable();

    EXPECT_EQ(first.Result(), WAIT_TIMEOUT);
    EXPECT_EQ(second.Result(), WAIT_TIMEOUT);
    EXPECT_FALSE(TestClock::Enabled());
}

TEST_F(TestClockTest, WaitForSleepersGivesUpAfterItsRealTimeout)
{
    EXPECT_FALSE(TestClock::WaitForSleepers(1, std::chrono::milliseconds(20)));
    EXPECT_TRUE(TestClock::WaitForSleepers(0, std::chrono::milliseconds(20)));
}

// Advance + WaitForSleepers(1) returns only once the woken thread has done its
// work and gone back to sleep, so a test can step a polling loop exactly.
TEST_F(TestClockTest, AdvanceThenWaitForSleepersStepsAPollingLoopExactly)
{
    OwnedHandle stop(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    std::atomic<int> polls{0};
    BackgroundCall poller([&] {
        // Ends when stopped, or when the clock is disabled by an early end of the test.
        while (WaitForSingleObject(stop.Get(), 1000) == WAIT_TIMEOUT && TestClock::Enabled()) {
            ++polls;
        }
        return DWORD{0};
    });
    ASSERT_TRUE(TestClock::WaitForSleepers(1));

    for (int expected = 1; expected <= 3; ++expected) {
        TestClock::Advance(1000);
        ASSERT_TRUE(TestClock::WaitForSleepers(1));
        EXPECT_EQ(polls.load(), expected);
    }

    ASSERT_TRUE(SetEvent(stop.Get()));
    EXPECT_EQ(poller.Result(), 0u);
    EXPECT_EQ(polls.load(), 3);
}

TEST_F(TestClockTest, ZeroTimeoutPollsAndSleepCountsAsSleeper)
{
    OwnedHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    EXPECT_EQ(WaitForSingleObject(event.Get(), 0), WAIT_TIMEOUT);
    EXPECT_EQ(TestClock::Sleepers(), 0);

    BackgroundCall sleeper([] {
        Sleep(250);
        return DWORD{1};
    });
    ASSERT_TRUE(TestClock::WaitForSleepers(1));
    TestClock::Advance(249);
    EXPECT_FALSE(sleeper.Returned());
    TestClock::Advance(1);
    EXPECT_EQ(sleeper.Result(), 1u);
}

TEST(TestClockDisabledTest, TimedWaitsTakeRealTime)
{
    TestClock::Disable();
    OwnedHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    const auto start = std::chrono::steady_clock::now();

    EXPECT_EQ(WaitForSingleObject(event.Get(), 30), WAIT_TIMEOUT);

    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
    EXPECT_EQ(TestClock::Sleepers(), 0);
}

}  // namespace
}  // namespace tests
