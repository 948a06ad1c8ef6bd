// Truncation and string lengths are stated in the platform contract tests;
// these are the host's module name and what it alone does.
#include <string>

#include "HostPlatformFixture.h"

namespace tests {
namespace {

class ModuleTest : public HostPlatformFixture {};

// Host-only: SetModuleFileName is a test hook.
TEST_F(ModuleTest, FileNameDefaultsAndFollowsSetModuleFileName)
{
    WCHAR wide[MAX_PATH];
    EXPECT_EQ(GetModuleFileNameW(nullptr, wide, MAX_PATH), 22u);
    EXPECT_EQ(std::u16string(wide), u"C:\\orvantek\\orvmvb.dll");

    hostplatform::SetModuleFileName(u"D:\\x\\w.dll");
    EXPECT_EQ(GetModuleFileNameW(nullptr, wide, MAX_PATH), 10u);
    EXPECT_EQ(std::u16string(wide), u"D:\\x\\w.dll");

    hostplatform::Reset();
    EXPECT_EQ(GetModuleFileNameW(nullptr, wide, MAX_PATH), 22u);
}

// Host-only: the host has no loader, so the call only answers TRUE, even for
// a null module that Windows would refuse.
TEST_F(ModuleTest, DisableThreadLibraryCallsAnswersTrue)
{
    EXPECT_EQ(DisableThreadLibraryCalls(nullptr), TRUE);
}

}  // namespace
}  // namespace tests
