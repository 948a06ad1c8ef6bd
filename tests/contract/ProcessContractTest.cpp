// The process and time calls of the handler's trace, and the task memory its
// caller frees for IPin::QueryId.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "ContractEnvironment.h"

namespace tests {
namespace {

TEST(ProcessContract, TheProcessIdIsTheSameOnEveryThreadAndNeverZero)
{
    const DWORD id = GetCurrentProcessId();
    EXPECT_NE(id, 0u);
    DWORD seenOnThread = 0;
    std::thread([&seenOnThread] { seenOnThread = GetCurrentProcessId(); }).join();
    EXPECT_EQ(seenOnThread, id);
}

TEST(ProcessContract, TheTickCountMovesOnInMilliseconds)
{
    const DWORD before = GetTickCount();
    Sleep(1000);
    // Unsigned difference, as the trace takes it: right across the wrap.
    const DWORD passed = GetTickCount() - before;
    // Wide bounds: Wine's count is refreshed by its server, which lags by tens
    // of milliseconds on a loaded machine. Seconds or 100 ns units would miss.
    EXPECT_GE(passed, 500u);
    EXPECT_LT(passed, 60000u);
}

TEST(TaskMemoryContract, AllocatedMemoryIsWritableAndFreedByTheOtherSide)
{
    auto* text = static_cast<WCHAR*>(CoTaskMemAlloc(4 * sizeof(WCHAR)));
    ASSERT_NE(text, nullptr);
    const WCHAR id[4] = {'I', 'n', '0', 0};
    std::memcpy(text, id, sizeof id);
    EXPECT_EQ(std::memcmp(text, id, sizeof id), 0);
    CoTaskMemFree(text);
    CoTaskMemFree(nullptr);  // allowed, and nothing happens
}

}  // namespace
}  // namespace tests
