// The handler's lifetime on the real clock: teardown never waits out the poll
// interval, and never returns before the worker thread has ended.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <thread>

#include "relay/PollLoop.h"
#include "tests/handler/AggregatedHandler.h"
#include "testsupport/LiveObjects.h"

namespace {

using orvantek::POLL_INTERVAL_MS;
using tests::Aggregate;

TEST(HandlerLifetime, ReleaseDuringThePollWaitReturnsWithoutWaitingOutTheInterval)
{
    testsupport::AggregatingOuter outer;
    const testsupport::LiveObjects objects;
    HRESULT result = E_UNEXPECTED;
    ASSERT_NE(Aggregate(outer, &result), nullptr);
    ASSERT_EQ(result, S_OK);
    // Long enough for the worker to be in its wait, far inside the interval.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    const auto releaseStart = std::chrono::steady_clock::now();
    EXPECT_EQ(outer.ReleaseInner(), 0u);
    const auto releaseTook = std::chrono::steady_clock::now() - releaseStart;

    std::cout << "release during the poll wait took "
              << std::chrono::duration_cast<std::chrono::microseconds>(releaseTook).count() << " us\n";
    // Waiting out the interval would take the 4.8 s left of it.
    EXPECT_LT(releaseTook, std::chrono::milliseconds(POLL_INTERVAL_MS) / 5);
    EXPECT_EQ(outer.GetCallCount(), 0) << "the stop must end the wait without another read";
    EXPECT_EQ(outer.References(), 0);
    EXPECT_EQ(objects.Added(), 0);
}

TEST(HandlerLifetime, ReleaseRightAfterCreationWaitsForTheNewThread)
{
    testsupport::AggregatingOuter outer;
    const testsupport::LiveObjects objects;
    // Repeated, so that some rounds release before the thread has begun.
    for (int round = 1; round <= 50; ++round) {
        HRESULT result = E_UNEXPECTED;
        ASSERT_NE(Aggregate(outer, &result), nullptr);
        ASSERT_EQ(outer.ReleaseInner(), 0u);
        // The loop's first act is to ask the outer for the capture filter;
        // by now it must have happened, on a thread that has ended.
        ASSERT_EQ(outer.QueriesFor(IID_IBaseFilter), round) << "round " << round;
        ASSERT_EQ(outer.References(), 0) << "round " << round;
        ASSERT_EQ(objects.Added(), 0) << "round " << round;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(outer.QueriesFor(IID_IBaseFilter), 50) << "a worker outlived its handler";
    EXPECT_EQ(outer.GetCallCount(), 0);
}

}  // namespace
