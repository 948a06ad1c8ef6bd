// How lines arrive is stated in the platform contract tests; this is the
// host's capture buffer.
#include <string>
#include <vector>

#include "HostPlatformFixture.h"

namespace tests {
namespace {

class DebugOutputTest : public HostPlatformFixture {};

// Host-only: ClearDebugOutput and Reset are test hooks.
TEST_F(DebugOutputTest, CaptureIsEmptiedByClearAndByReset)
{
    OutputDebugStringA("first");
    EXPECT_EQ(hostplatform::DebugOutput(), (std::vector<std::string>{"first"}));

    hostplatform::ClearDebugOutput();
    EXPECT_TRUE(hostplatform::DebugOutput().empty());

    OutputDebugStringA("second");
    hostplatform::Reset();
    EXPECT_TRUE(hostplatform::DebugOutput().empty());
}

}  // namespace
}  // namespace tests
