/*
 * Checks shared constants against values written out here, and the global count of live
 * CountedObject instances. The count is compared with its value at the start of the test, so
 * objects alive elsewhere do not matter.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "common/CountedObject.h"
#include "common/MacrovisionBroadcast.h"

namespace {

using namespace orvantek;

TEST(SharedTypes, BroadcastGuidHasTheRegistryByteLayout)
{
    // The first three GUID fields are stored little-endian, the last eight bytes in order:
    // 095016DF becomes DF 16 50 09.
    const BYTE expected[16] = {0xDF, 0x16, 0x50, 0x09, 0xC6, 0xE8, 0x1E, 0x40,
                               0x90, 0x7F, 0x76, 0x77, 0x6B, 0xB7, 0x0A, 0xAD};
    static_assert(sizeof(GUID_MacrovisionBroadcast) == sizeof(expected));
    EXPECT_EQ(std::memcmp(&GUID_MacrovisionBroadcast, expected, sizeof(expected)), 0);
}

TEST(SharedTypes, HandlerNameIsTheWideTextWithItsTerminator)
{
    const char narrow[] = "Orvantek Macrovision Broadcast Handler";
    // 38 characters and the terminator make 39, at two bytes each 78.
    ASSERT_EQ(sizeof(HANDLER_NAME.chars), 78u);
    for (std::size_t i = 0; i < sizeof(narrow); ++i) {
        EXPECT_EQ(HANDLER_NAME.chars[i], static_cast<WCHAR>(narrow[i])) << "at " << i;
    }
    EXPECT_EQ(HANDLER_NAME.chars[38], WCHAR{0});
}

struct Counted : CountedObject {
    int payload = 0;
};

TEST(SharedTypes, CountedObjectCountsEachLiveObject)
{
    const LONG before = g_activeObjectCount;
    {
        Counted first;
        EXPECT_EQ(g_activeObjectCount, before + 1);
        {
            Counted second;
            EXPECT_EQ(g_activeObjectCount, before + 2);
        }
        EXPECT_EQ(g_activeObjectCount, before + 1);
    }
    EXPECT_EQ(g_activeObjectCount, before);
    // An empty class has size 1; a virtual function, for instance, would add a pointer.
    static_assert(sizeof(CountedObject) == 1, "no fields");
}

}  // namespace
