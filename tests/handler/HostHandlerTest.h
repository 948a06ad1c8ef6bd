// Fixture of the host-only handler tests: a clean platform, and the counts
// every test must find again at its end.
#pragma once

#include <gtest/gtest.h>

#include "hostplatform/TestHooks.h"
#include "testsupport/LiveObjects.h"

namespace handler_tests {

class HostHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        hostplatform::TestClock::Disable();
        hostplatform::Reset();
        objects = testsupport::LiveObjects{};
        handlesBefore = hostplatform::OpenHandleCount();
    }
    void TearDown() override
    {
        hostplatform::TestClock::Disable();
        EXPECT_EQ(objects.Added(), 0);
        EXPECT_EQ(hostplatform::OpenHandleCount(), handlesBefore);
    }

    testsupport::LiveObjects objects;
    int handlesBefore = 0;
};

}  // namespace handler_tests
