#include <string>

#include "HostPlatformTest.h"

namespace hostplatform_tests {
namespace {

class ModuleTest : public HostPlatformTest {};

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

// A name that does not fit is cut to size - 1 characters and terminated; the
// call then returns the size and sets ERROR_INSUFFICIENT_BUFFER.
TEST_F(ModuleTest, FileNameIsTruncatedToTheBuffer)
{
    hostplatform::SetModuleFileName("C:\\m.dll", u"C:\\m.dll");  // 8 characters
    struct Case {
        DWORD size;
        DWORD returned;
        const char* text;
        bool truncated;
    };
    const Case cases[] = {
        {9, 8, "C:\\m.dll", false},
        {8, 8, "C:\\m.dl", true},
        {4, 4, "C:\\", true},
        {1, 1, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        char ansi[16];
        WCHAR wide[16];
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(GetModuleFileNameA(nullptr, ansi, c.size), c.returned);
        EXPECT_EQ(std::string(ansi), c.text);
        EXPECT_EQ(GetLastError(), c.truncated ? ERROR_INSUFFICIENT_BUFFER : ERROR_SUCCESS);
        EXPECT_EQ(GetModuleFileNameW(nullptr, wide, c.size), c.returned);
        EXPECT_EQ(std::u16string(wide).size(), std::string(c.text).size());
    }
}

TEST_F(ModuleTest, MultiByteToWideCharCountsAndConverts)
{
    WCHAR wide[8];
    std::fill(std::begin(wide), std::end(wide), u'#');
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0), 4);  // with the terminator
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 2, nullptr, 0), 2);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "a\xE9z", -1, wide, 8), 4);
    EXPECT_EQ(std::u16string(wide), u"a\u00E9z");  // bytes above 0x7F read as Latin-1

    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, wide, 3), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, nullptr, -1, wide, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(ModuleTest, StringLengthsAndThreadLibraryCalls)
{
    EXPECT_EQ(lstrlenA(nullptr), 0);
    EXPECT_EQ(lstrlenA("orvmvb"), 6);
    EXPECT_EQ(lstrlenW(nullptr), 0);
    EXPECT_EQ(lstrlenW(u"orvmvb.dll"), 10);
    EXPECT_EQ(DisableThreadLibraryCalls(nullptr), TRUE);
}

}  // namespace
}  // namespace hostplatform_tests
