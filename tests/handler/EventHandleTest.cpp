/*
 * Checks that EventHandle passes its two constructor flags, manual reset first and initial state
 * second, through to the event; waits use a zero timeout, so a wrong state shows at once instead
 * of blocking.
 */
#include <gtest/gtest.h>

#include "common/EventHandle.h"

namespace {

using orvantek::EventHandle;

TEST(EventHandle, CreatesTheEventWithTheFlagsItIsGiven)
{
    EventHandle manualSignalled(true, true);
    ASSERT_TRUE(manualSignalled.IsValid());
    EXPECT_EQ(WaitForSingleObject(manualSignalled.Get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manualSignalled.Get(), 0), WAIT_OBJECT_0) << "a manual-reset event stays signalled";

    EventHandle autoSignalled(false, true);
    ASSERT_TRUE(autoSignalled.IsValid());
    EXPECT_EQ(WaitForSingleObject(autoSignalled.Get(), 0), WAIT_OBJECT_0);
    // The successful wait above used up the signal, which is what tells auto-reset from
    // manual-reset.
    EXPECT_EQ(WaitForSingleObject(autoSignalled.Get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));

    EventHandle manualClear(true, false);
    ASSERT_TRUE(manualClear.IsValid());
    EXPECT_EQ(WaitForSingleObject(manualClear.Get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_TRUE(manualClear.Signal());
    EXPECT_EQ(WaitForSingleObject(manualClear.Get(), 0), WAIT_OBJECT_0);
}

}  // namespace
