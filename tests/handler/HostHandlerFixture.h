// Fixture of the host-only handler tests: a clean platform, and the counts
// every test must find again at its end.
#pragma once

#include <gtest/gtest.h>

#include "hostplatform/TestHooks.h"
#include "testsupport/LiveObjects.h"

namespace tests {

class HostHandlerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        hostplatform::TestClock::Disable();
        hostplatform::Reset();
        objects = testsupport::LiveObjects{};
        handlesBefore = hostplatform::OpenHandleCount();
        modulesAtStart = hostplatform::ModuleReferences();
    }
    void TearDown() override
    {
        hostplatform::TestClock::Disable();
        EXPECT_EQ(objects.Added(), 0);
        EXPECT_EQ(hostplatform::OpenHandleCount(), handlesBefore);
        // A release does not wait for a worker's end: each gives its module
        // reference back by itself as it leaves, and the next test's counts
        // start once every worker of this one has.
        EXPECT_TRUE(hostplatform::WaitForModuleReferences(modulesAtStart)) << "a worker never left the module";
    }

    // A handler's release returns once its worker is done with it; the
    // worker gives its sinks back after that, then leaves the module.
    bool WorkersHaveLeft() const { return hostplatform::WaitForModuleReferences(modulesAtStart); }

    testsupport::LiveObjects objects;
    int handlesBefore = 0;
    int modulesAtStart = 0;
};

}  // namespace tests
