/*
 * Checks that NotifyFactoryTemplates calls the init routines of a table's rows in order and stops
 * at the row count. RecordNotification appends each call to g_notifications, which both tests
 * clear before they look at it.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "module/FactoryTemplate.h"

namespace {

using namespace orvantek;

constexpr CLSID FIRST_CLASS = {0x2B2C3D4E, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x01}};
constexpr CLSID SECOND_CLASS = {0x2B2C3D4E, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x02}};
constexpr CLSID THIRD_CLASS = {0x2B2C3D4E, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x03}};

std::vector<std::pair<BOOL, const CLSID*>> g_notifications;

void RecordNotification(BOOL loading, const CLSID* clsid)
{
    g_notifications.emplace_back(loading, clsid);
}

WCHAR g_name[] = {'n', 0};
// The middle row has no init routine, so a walk over all three rows gives two notifications.
const FactoryTemplate ROWS[] = {
    {g_name, &FIRST_CLASS, nullptr, &RecordNotification},
    {g_name, &SECOND_CLASS, nullptr, nullptr},
    {g_name, &THIRD_CLASS, nullptr, &RecordNotification},
};

TEST(FactoryTemplateTable, NotifiesEveryRowWithAnInitRoutineInTableOrder)
{
    for (BOOL loading : {TRUE, FALSE}) {
        g_notifications.clear();
        NotifyFactoryTemplates({ROWS, 3}, loading);
        // The identifiers compare by address: the routine must get the row's own pointer, not one
        // to an equal copy.
        const std::vector<std::pair<BOOL, const CLSID*>> expected = {{loading, &FIRST_CLASS}, {loading, &THIRD_CLASS}};
        EXPECT_EQ(g_notifications, expected);
    }
}

TEST(FactoryTemplateTable, NotifiesNothingBeyondTheRowCount)
{
    g_notifications.clear();
    NotifyFactoryTemplates({ROWS, 0}, TRUE);
    // A negative count must end the walk at once, just as zero does.
    NotifyFactoryTemplates({ROWS, -2}, TRUE);
    EXPECT_TRUE(g_notifications.empty());
    // Rows one and two give one notification; running on to the third would give two.
    NotifyFactoryTemplates({ROWS, 2}, TRUE);
    EXPECT_EQ(g_notifications.size(), 1u);
}

}  // namespace
