// Fixture of the host-only handler tests: a clean platform, and the counts
// every test must find again at its end.
#pragma once

#include <gtest/gtest.h>

#include "common/CountedObject.h"
#include "hostplatform/TestHooks.h"

namespace handler_tests {

class HostHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        hostplatform::TestClock::Disable();
        hostplatform::Reset();
        objectsBefore = orvantek::g_activeObjectCount;
        handlesBefore = hostplatform::OpenHandleCount();
    }
    void TearDown() override
    {
        hostplatform::TestClock::Disable();
        EXPECT_EQ(orvantek::g_activeObjectCount, objectsBefore);
        EXPECT_EQ(hostplatform::OpenHandleCount(), handlesBefore);
    }

    LONG objectsBefore = 0;
    int handlesBefore = 0;
};

}  // namespace handler_tests
