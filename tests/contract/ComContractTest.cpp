// The COM calls the product makes itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "ContractEnvironment.h"
#include "testsupport/WideName.h"

namespace tests {
namespace {

using testsupport::WideFromAscii;
using testsupport::WideString;

constexpr GUID SAMPLE_CLSID = {0x095016DF, 0xE8C6, 0x401E, {0x90, 0x7F, 0x76, 0x77, 0x6B, 0xB7, 0x0A, 0xAD}};
// Leading zeros in several fields show up a formatter that does not pad: 0xB0 has to appear as
// 00B0.
constexpr GUID OTHER_CLSID = {0x0000000A, 0x00B0, 0x0C00, {0xD0, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0F}};

TEST(StringFromGUID2Contract, FormatsUpperCaseWithBracesAndCountsTheTerminator)
{
    struct Case {
        GUID guid;
        const char* text;
    };
    const Case cases[] = {
        {SAMPLE_CLSID, "{095016DF-E8C6-401E-907F-76776BB70AAD}"},
        {OTHER_CLSID, "{0000000A-00B0-0C00-D00E-00000000000F}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        OLECHAR text[40];
        // Filled with a visible character, so that a zero already in the buffer cannot pass for
        // the terminator.
        std::fill(std::begin(text), std::end(text), static_cast<OLECHAR>('#'));
        // 32 digits, four hyphens, two braces and the terminator make 39.
        ASSERT_EQ(StringFromGUID2(c.guid, text, 40), 39);
        EXPECT_EQ(WideString(text), WideFromAscii(c.text));
    }
}

TEST(StringFromGUID2Contract, RefusesABufferWithoutRoomForTheTerminator)
{
    // The size passed decides, not the array's: 38 would hold the text but not its terminator and
    // gives 0, while 39 is an exact fit.
    OLECHAR text[39];
    EXPECT_EQ(StringFromGUID2(SAMPLE_CLSID, text, 38), 0);
    EXPECT_EQ(StringFromGUID2(SAMPLE_CLSID, text, 0), 0);
    EXPECT_EQ(StringFromGUID2(SAMPLE_CLSID, text, 39), 39);
}

// On a thread that never initialised COM, creation fails before any class is
// looked up, and the out pointer is cleared.
TEST(CoCreateInstanceContract, FailsWithNotInitialisedWithoutCom)
{
    ComNotInitialised withoutCom;
    for (const GUID& clsid : {SAMPLE_CLSID, OTHER_CLSID}) {
        // Starts out as its own address, which is not null, so the null seen afterwards must have
        // been written by the call.
        void* object = &object;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object), CO_E_NOTINITIALIZED);
        EXPECT_EQ(object, nullptr);
    }
}

}  // namespace
}  // namespace tests
