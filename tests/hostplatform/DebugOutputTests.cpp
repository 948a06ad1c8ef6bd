/*
 * Checks the buffer that captures OutputDebugStringA: lines come back unchanged and in order until
 * ClearDebugOutput or Reset empties it, and none is lost when several threads write at once.
 */
#include <string>
#include <thread>
#include <vector>

#include "HostPlatformTest.h"

namespace hostplatform_tests {
namespace {

class DebugOutputTest : public HostPlatformTest {};

TEST_F(DebugOutputTest, CapturesEachLineInOrderUntilCleared)
{
    OutputDebugStringA("first\n");
    OutputDebugStringA("second");
    EXPECT_EQ(hostplatform::DebugOutput(), (std::vector<std::string>{"first\n", "second"}));

    hostplatform::ClearDebugOutput();
    EXPECT_TRUE(hostplatform::DebugOutput().empty());

    OutputDebugStringA("third");
    hostplatform::Reset();
    EXPECT_TRUE(hostplatform::DebugOutput().empty());
}

TEST_F(DebugOutputTest, KeepsEveryLineFromConcurrentThreads)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 100; ++i) {
                OutputDebugStringA("line");
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // 4 threads with 100 lines each. Only the number is checked, since the threads may interleave
    // in any order.
    EXPECT_EQ(hostplatform::DebugOutput().size(), 400u);
}

}  // namespace
}  // namespace hostplatform_tests
