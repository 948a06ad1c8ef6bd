// Fixture shared by the host platform's own tests. What the layer shares with
// Win32 is tested by the platform contract tests (tests/contract), here and
// under Wine; what stays here is host-only, each case saying why.
#pragma once

#include <gtest/gtest.h>

#include "common/RegistryKey.h"
#include "hostplatform/TestHooks.h"
#include "testsupport/OwnedHandle.h"

namespace tests {

// Every test starts from a clean platform and leaves the clock real.
class HostPlatformFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        hostplatform::TestClock::Disable();
        hostplatform::Reset();
    }
    void TearDown() override { hostplatform::TestClock::Disable(); }
};

using orvantek::RegistryKey;
using testsupport::OwnedHandle;

}  // namespace tests
