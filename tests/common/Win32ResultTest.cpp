// The three conversions agree on every real error code and part only at 0,
// where each keeps the rule its callers report.
#include <gtest/gtest.h>

#include "common/Win32Result.h"

namespace {

using orvantek::LastErrorOrEFail;
using orvantek::ResultFromWin32;
using orvantek::Win32FacilityFailure;

// 0xFFFF is the largest code that fits the 16 bits an HRESULT has for it.
constexpr DWORD SOME_ERROR_CODES[] = {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_INSUFFICIENT_BUFFER, 0xFFFF};

TEST(Win32Result, AnErrorCodeBecomesTheSameFailureThroughEveryHelper)
{
    for (const DWORD code : SOME_ERROR_CODES) {
        SCOPED_TRACE(code);
        // The upper half marks a failure of the Win32 facility, the lower holds the code: 5
        // becomes 0x80070005.
        const auto expected = static_cast<HRESULT>(0x80070000u | code);
        EXPECT_EQ(ResultFromWin32(static_cast<LONG>(code)), expected);
        EXPECT_EQ(Win32FacilityFailure(code), expected);
        SetLastError(code);
        EXPECT_EQ(LastErrorOrEFail(), expected);
    }
    EXPECT_EQ(ResultFromWin32(ERROR_ACCESS_DENIED), E_ACCESSDENIED);
}

// ResultFromWin32 takes 0 as success and Win32FacilityFailure still builds a failure around it.
// LastErrorOrEFail falls back to E_FAIL, so a failed call that set no error is not reported as
// success.
TEST(Win32Result, CodeZeroIsSuccessOnlyAsACallsWholeResult)
{
    EXPECT_EQ(ResultFromWin32(ERROR_SUCCESS), S_OK);
    EXPECT_EQ(Win32FacilityFailure(ERROR_SUCCESS), static_cast<HRESULT>(0x80070000u));
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(LastErrorOrEFail(), E_FAIL);
}

TEST(Win32Result, ALastErrorThatIsAlreadyAFailureHresultIsKept)
{
    // E_OUTOFMEMORY is 0x8007000E, already negative as an HRESULT, so it must not be wrapped
    // again.
    SetLastError(static_cast<DWORD>(E_OUTOFMEMORY));
    EXPECT_EQ(LastErrorOrEFail(), E_OUTOFMEMORY);
}

}  // namespace
