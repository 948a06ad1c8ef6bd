/*
 * Runs the handler stress once with a fixed load and checks its totals for failures and leftovers.
 */
#include <gtest/gtest.h>

#include "tests/handler/HandlerStress.h"
#include "testsupport/LiveObjects.h"

namespace {

// Thread starts are slow under Wine; the host takes thousands of cycles.
#ifdef _WIN32
constexpr int CYCLES_PER_THREAD = 100;
#else
constexpr int CYCLES_PER_THREAD = 500;
#endif
constexpr int THREADS = 8;

TEST(HandlerStress, ConcurrentCreateAndReleaseGivesEveryCountBack)
{
    const testsupport::LiveObjects objects;
    const tests::StressOutcome outcome = tests::RunCreateReleaseStress(THREADS, CYCLES_PER_THREAD);
    // A cycle that gets no handler or no identity is left uncounted, so only 8 * 100 = 800 on
    // Windows, or 4000 elsewhere, passes.
    EXPECT_EQ(outcome.cyclesDone, THREADS * CYCLES_PER_THREAD);
    EXPECT_EQ(outcome.failedCalls, 0);
    EXPECT_EQ(outcome.referencesLeftOnOuters, 0);
    EXPECT_EQ(objects.Added(), 0);
}

}  // namespace
