// The gate in front of the outer object, on its own: the calls come from one
// thread, the closing from another, as the worker's calls and the outer's
// destruction do.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>

#include "common/EventHandle.h"
#include "relay/OuterCallGate.h"
#include "testsupport/OwnedHandle.h"

namespace {

using orvantek::EventHandle;
using orvantek::OuterCall;
using orvantek::OuterCallGate;
using testsupport::OwnedHandle;

// Far beyond what a wake-up takes on a loaded machine.
constexpr auto RETURNS_WITHIN = std::chrono::seconds(10);

bool Within(std::chrono::steady_clock::duration limit, const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A routine on a Win32 thread, whose handle is what Close waits on besides
// its event.
class CallingThread {
public:
    explicit CallingThread(std::function<void()> routine)
        : body(std::move(routine)), thread(CreateThread(nullptr, 0, &Run, this, 0, nullptr))
    {
    }
    ~CallingThread() { WaitForSingleObject(thread.Get(), INFINITE); }
    CallingThread(const CallingThread&) = delete;
    CallingThread& operator=(const CallingThread&) = delete;

    HANDLE Handle() const { return thread.Get(); }

private:
    static DWORD WINAPI Run(LPVOID parameter)
    {
        static_cast<CallingThread*>(parameter)->body();
        return 0;
    }

    const std::function<void()> body;
    const OwnedHandle thread;
};

// Close on a thread of its own, so that a Close that never returns fails the
// test instead of hanging it; the caller thread's end lets it go at last.
class Closing {
public:
    Closing(OuterCallGate& gate, HANDLE caller, std::function<void()> afterClose = {})
        : closer([this, &gate, caller, after = std::move(afterClose)] {
              gate.Close(caller);
              if (after) {
                  after();
              }
              returned = true;
          })
    {
    }
    ~Closing() { closer.join(); }
    Closing(const Closing&) = delete;
    Closing& operator=(const Closing&) = delete;

    bool Returned() const { return returned.load(); }
    bool ReturnsWithin(std::chrono::steady_clock::duration limit) const
    {
        return Within(limit, [this] { return Returned(); });
    }

private:
    std::atomic<bool> returned{false};
    std::thread closer;
};

class OuterCallGateTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(gate.Create()); }

    OuterCallGate gate;
};

// The closing thread reads what the call wrote just before it left: Close
// returns only after that, and its return orders the write before the read.
// The call's thread stays alive until the end, so that only the call's
// leaving can end the wait.
TEST_F(OuterCallGateTest, CloseWaitsForTheCallInFlightAndSeesWhatItWrote)
{
    EventHandle mayEnd(true, false);
    ASSERT_TRUE(mayEnd.IsValid());
    std::atomic<bool> entered{false};
    int written = 0;
    int readAfterClose = -1;
    CallingThread caller([&] {
        {
            const OuterCall call(&gate);
            ASSERT_TRUE(call);
            entered = true;
            Within(RETURNS_WITHIN, [&] { return gate.Closed(); });
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            written = 42;
        }
        WaitForSingleObject(mayEnd.Get(), INFINITE);
    });
    ASSERT_NE(caller.Handle(), nullptr);
    ASSERT_TRUE(Within(RETURNS_WITHIN, [&] { return entered.load(); }));

    {
        const Closing closing(gate, caller.Handle(), [&] { readAfterClose = written; });
        EXPECT_TRUE(closing.ReturnsWithin(RETURNS_WITHIN)) << "Close did not return once the call had left";
        mayEnd.Signal();
    }
    EXPECT_EQ(readAfterClose, 42) << "Close returned while the call was still in flight";
    EXPECT_TRUE(gate.Closed());
}

// A call that the closed gate refuses, while Close waits for the one in
// flight, neither counts as that one leaving nor ends the wait.
TEST_F(OuterCallGateTest, ARefusedCallDoesNotEndTheWaitForTheCallInFlight)
{
    EventHandle letGo(true, false);
    ASSERT_TRUE(letGo.IsValid());
    std::atomic<bool> entered{false};
    CallingThread caller([&] {
        const OuterCall call(&gate);
        entered = static_cast<bool>(call);
        WaitForSingleObject(letGo.Get(), INFINITE);
    });
    ASSERT_NE(caller.Handle(), nullptr);
    ASSERT_TRUE(Within(RETURNS_WITHIN, [&] { return entered.load(); }));
    {
        const Closing closing(gate, caller.Handle());
        ASSERT_TRUE(Within(RETURNS_WITHIN, [&] { return gate.Closed(); }));
        {
            const OuterCall refused(&gate);
            EXPECT_FALSE(refused);
        }
        EXPECT_FALSE(closing.ReturnsWithin(std::chrono::milliseconds(200)))
            << "Close returned while the call was still in flight";
        letGo.Signal();
        EXPECT_TRUE(closing.ReturnsWithin(RETURNS_WITHIN));
    }
}

// Closed once, the gate refuses every later call, however many were refused
// before; a gate that has seen no call closes without waiting.
TEST_F(OuterCallGateTest, AClosedGateRefusesEveryLaterCall)
{
    EXPECT_FALSE(gate.Closed());
    {
        const OuterCall call(&gate);
        EXPECT_TRUE(call);
    }
    gate.Close(nullptr);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        const OuterCall refused(&gate);
        EXPECT_FALSE(refused);
        EXPECT_TRUE(gate.Closed());
    }
    gate.Close(nullptr);  // a second Close has nothing to wait for
    EXPECT_TRUE(gate.Closed());
}

// ExitProcess kills the caller wherever it is, in a call too: the call never
// leaves, and Close must return once the caller's thread has ended.
TEST_F(OuterCallGateTest, CloseReturnsOnceTheThreadOfACallThatNeverLeavesHasEnded)
{
    CallingThread caller([&] { EXPECT_TRUE(gate.Enter()); });
    ASSERT_NE(caller.Handle(), nullptr);
    ASSERT_EQ(WaitForSingleObject(caller.Handle(), 10000), WAIT_OBJECT_0);

    const Closing closing(gate, caller.Handle());
    const bool returned = closing.ReturnsWithin(RETURNS_WITHIN);
    EXPECT_TRUE(returned) << "Close waited for a call whose thread had ended";
    if (!returned) {
        gate.Leave();  // for the dead thread, so that the test ends
    }
}

// A call that has left before Close gives Close nothing to wait for: the
// leaving itself must order the call's writes before the closing thread's
// reads. The two threads share nothing else that orders them (a relaxed
// flag only), so that ThreadSanitizer sees a leaving that does not.
TEST_F(OuterCallGateTest, WhatACallWroteBeforeItLeftIsSeenByTheCloseThatFindsItGone)
{
    int written = 0;
    std::atomic<bool> left{false};
    CallingThread caller([&] {
        {
            const OuterCall call(&gate);
            if (call) {
                written = 42;
            }
        }
        left.store(true, std::memory_order_relaxed);
    });
    ASSERT_NE(caller.Handle(), nullptr);
    while (!left.load(std::memory_order_relaxed)) {
        std::this_thread::yield();
    }

    gate.Close(caller.Handle());
    EXPECT_EQ(written, 42);
}

}  // namespace
