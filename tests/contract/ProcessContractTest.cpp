// The process and time calls of the handler's trace, and the task memory its
// caller frees for IPin::QueryId.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "ContractEnvironment.h"

namespace platform_contract {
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
    Sleep(50);
    // Unsigned difference, as the trace takes it: right across the wrap.
    const DWORD passed = GetTickCount() - before;
    EXPECT_GE(passed, 30u) << "the resolution is at worst about 16 ms";
    EXPECT_LT(passed, 10000u);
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
}  // namespace platform_contract
