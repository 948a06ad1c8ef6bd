// What a module learns about itself, and string lengths.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "ContractEnvironment.h"
#include "testsupport/WideName.h"

namespace tests {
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
    }
}

TEST(StringLengthContract, CountsCharactersAndTakesNullAsEmpty)
{
    EXPECT_EQ(lstrlenA(nullptr), 0);
    EXPECT_EQ(lstrlenA("orvmvb"), 6);
    EXPECT_EQ(lstrlenW(nullptr), 0);
    EXPECT_EQ(lstrlenW(WideFromAscii("orvmvb.dll").c_str()), 10);
}

}  // namespace
}  // namespace tests
