// OutputDebugStringA as a support engineer's debug viewer, or a test in
// process, sees it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "ContractEnvironment.h"

namespace tests {
namespace {

TEST(DebugOutputContract, EachLineArrivesWhole)
{
    DebugOutputLines output;
    // Without a working capture the expectations below would say nothing about OutputDebugStringA,
    // so the test stops here.
    ASSERT_TRUE(output.Active());
    OutputDebugStringA("first\n");
    OutputDebugStringA("second");
    OutputDebugStringA("");
    // Each call gives one entry: the line feed is kept, its absence joins nothing, and the empty
    // string counts too.
    EXPECT_EQ(output.Lines(), (std::vector<std::string>{"first\n", "second", ""}));
}

TEST(DebugOutputContract, KeepsEveryLineFromConcurrentThreads)
{
    DebugOutputLines output;
    ASSERT_TRUE(output.Active());
    std::vector<std::thread> threads;
    threads.reserve(4);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            const std::string line = "thread " + std::to_string(t);
            for (int i = 0; i < 100; ++i) {
                OutputDebugStringA(line.c_str());
            }
        });
    }
    // Joined before the lines are read, so that all 400 calls have returned.
    for (std::thread& thread : threads) {
        thread.join();
    }
    const std::vector<std::string> lines = output.Lines();
    EXPECT_EQ(lines.size(), 400u);
    for (int t = 0; t < 4; ++t) {
        // The total alone would miss lines with mixed-up text; each thread's own text must appear
        // 100 times.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "thread " + std::to_string(t)), 100);
    }
}

}  // namespace
}  // namespace tests
