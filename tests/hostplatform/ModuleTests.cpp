// Truncation, conversion and string lengths are stated in the platform
// contract tests; these are the host's module name and what it alone does.
#include <string>

#include "HostPlatformTest.h"

namespace hostplatform_tests {
namespace {

class ModuleTest : public HostPlatformTest {};

// Host-only: SetModuleFileName is a test hook.
TEST_F(ModuleTest, FileNameDefaultsAndFollowsSetModuleFileName)
{
    char ansi[MAX_PATH];
    WCHAR wide[MAX_PATH];
    EXPECT_EQ(GetModuleFileNameA(nullptr, ansi, MAX_PATH), 22u);
    EXPECT_EQ(std::string(ansi), "C:\\orvantek\\orvmvb.dll");

    hostplatform::SetModuleFileName("D:\\x\\a.dll", u"D:\\x\\w.dll");
    EXPECT_EQ(GetModuleFileNameA(nullptr, ansi, MAX_PATH), 10u);
    EXPECT_EQ(std::string(ansi), "D:\\x\\a.dll");
    EXPECT_EQ(GetModuleFileNameW(nullptr, wide, MAX_PATH), 10u);
    EXPECT_EQ(std::u16string(wide), u"D:\\x\\w.dll");

    hostplatform::Reset();
    EXPECT_EQ(GetModuleFileNameW(nullptr, wide, MAX_PATH), 22u);
}

// Host-only: the host reads CP_ACP as Latin-1; a real system's code page
// depends on its locale.
TEST_F(ModuleTest, MultiByteToWideCharReadsBytesAbove0x7FAsLatin1)
{
    WCHAR wide[8];
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "a\xE9z", -1, wide, 8), 4);
    EXPECT_EQ(std::u16string(wide), u"a\u00E9z");
}

// Host-only: the host has no loader, so the call only answers TRUE, even for
// a null module that Windows would refuse.
TEST_F(ModuleTest, DisableThreadLibraryCallsAnswersTrue)
{
    EXPECT_EQ(DisableThreadLibraryCalls(nullptr), TRUE);
}

}  // namespace
}  // namespace hostplatform_tests
