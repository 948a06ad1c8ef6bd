// What a module learns about itself and the text conversions it uses.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "ContractEnvironment.h"
#include "testsupport/WideName.h"

namespace platform_contract {
namespace {

using testsupport::WideFromAscii;
using testsupport::WideString;

// A name that does not fit is cut to size - 1 characters and terminated; the
// call then returns the size and sets ERROR_INSUFFICIENT_BUFFER. Self-
// registration reads a full buffer as a cut path.
TEST(GetModuleFileNameContract, TruncatesToTheBufferAndSaysSo)
{
    WCHAR full[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, full, MAX_PATH);
    ASSERT_GT(length, 4u);
    ASSERT_LT(length, MAX_PATH);
    EXPECT_EQ(full[length], 0);
    const WideString name(full, length);
    char ansiFull[MAX_PATH];
    ASSERT_EQ(GetModuleFileNameA(nullptr, ansiFull, MAX_PATH), length);  // the test's path is ASCII
    const std::string ansiName(ansiFull, length);
    EXPECT_EQ(WideFromAscii(ansiName), name);

    struct Case {
        DWORD size;
        DWORD returned;
        bool truncated;
    };
    const Case cases[] = {
        {length + 1, length, false},
        {length, length, true},
        {4, 4, true},
        {1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        WCHAR text[MAX_PATH];
        std::fill(std::begin(text), std::end(text), static_cast<WCHAR>('#'));
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(GetModuleFileNameW(nullptr, text, c.size), c.returned);
        EXPECT_EQ(GetLastError(), c.truncated ? ERROR_INSUFFICIENT_BUFFER : ERROR_SUCCESS);
        const DWORD kept = c.truncated ? c.size - 1 : length;
        EXPECT_EQ(WideString(text, kept), name.substr(0, kept));
        // Wine 8 fills the whole buffer and leaves it unterminated, as Windows
        // XP did; later Windows terminate it.
        const bool unterminated = c.truncated && RunningUnderWine();
        EXPECT_EQ(text[kept], unterminated ? name[kept] : 0);

        char ansi[MAX_PATH];
        std::fill(std::begin(ansi), std::end(ansi), '#');
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(GetModuleFileNameA(nullptr, ansi, c.size), c.returned);
        EXPECT_EQ(GetLastError(), c.truncated ? ERROR_INSUFFICIENT_BUFFER : ERROR_SUCCESS);
        EXPECT_EQ(std::string(ansi, kept), ansiName.substr(0, kept));
        EXPECT_EQ(ansi[kept], unterminated ? ansiName[kept] : 0);
    }
}

TEST(MultiByteToWideCharContract, CountsConvertsAndRefusesWhatDoesNotFit)
{
    WCHAR wide[8];
    std::fill(std::begin(wide), std::end(wide), static_cast<WCHAR>('#'));
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0), 4);  // with the terminator
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 2, nullptr, 0), 2);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, wide, 8), 4);
    EXPECT_EQ(WideString(wide), WideFromAscii("abc"));

    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, wide, 3), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, nullptr, -1, wide, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(StringLengthContract, CountsCharactersAndTakesNullAsEmpty)
{
    EXPECT_EQ(lstrlenA(nullptr), 0);
    EXPECT_EQ(lstrlenA("orvmvb"), 6);
    EXPECT_EQ(lstrlenW(nullptr), 0);
    EXPECT_EQ(lstrlenW(WideFromAscii("orvmvb.dll").c_str()), 10);
}

}  // namespace
}  // namespace platform_contract
