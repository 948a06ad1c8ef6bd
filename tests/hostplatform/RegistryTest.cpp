// What the registry calls do is stated in the platform contract tests, which
// run here and under Wine; these are the host registry's hooks and what it
// alone promises.
#include <string>
#include <vector>

#include "HostPlatformFixture.h"

namespace tests {
namespace {

using hostplatform::OpenRegistryKeyCount;
namespace registry = hostplatform::registry;

class RegistryTest : public HostPlatformFixture {
protected:
    // Creates the key and closes it again at once.
    static void CreateKey(HKEY root, const char16_t* path)
    {
        RegistryKey key;
        ASSERT_EQ(RegCreateKeyW(root, path, key.Receive()), ERROR_SUCCESS);
    }
};

// Host-only: the predefined roots are separate trees here, read through the
// KeyExists hook; on Windows HKCR is a merged view of HKLM and HKCU keys.
TEST_F(RegistryTest, RootsAreSeparateTreesReadCaseInsensitivelyByTheHooks)
{
    CreateKey(HKEY_CLASSES_ROOT, u"CLSID\\{X}\\InprocServer32");
    EXPECT_TRUE(registry::KeyExists(HKEY_CLASSES_ROOT, u"CLSID\\{X}"));
    EXPECT_TRUE(registry::KeyExists(HKEY_CLASSES_ROOT, u"clsid\\{x}\\inprocserver32"));
    EXPECT_FALSE(registry::KeyExists(HKEY_LOCAL_MACHINE, u"CLSID"));
}

// Host-only: Windows promises no enumeration order; the host's is the
// case-insensitive order, so host tests see one order every run.
TEST_F(RegistryTest, EnumerationIsInCaseInsensitiveOrderAndSubkeyNamesAgree)
{
    for (const char16_t* name : {u"beta", u"Alpha", u"gamma", u"ALPHA2"}) {
        CreateKey(HKEY_CLASSES_ROOT, (std::u16string(u"Root\\") + name).c_str());
    }
    RegistryKey root;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"Root", 0, KEY_READ, root.Receive()), ERROR_SUCCESS);

    std::vector<std::u16string> names;
    WCHAR name[16];
    DWORD length = 16;
    for (DWORD index = 0;
         RegEnumKeyExW(root.Get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
         ++index) {
        names.emplace_back(name);
        length = 16;
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Alpha", u"ALPHA2", u"beta", u"gamma"}));
    EXPECT_EQ(registry::SubkeyNames(HKEY_CLASSES_ROOT, u"Root"), names);
}

// Host-only: ProtectKey is a test hook, and a predefined root cannot be
// deleted safely on a real system to compare.
TEST_F(RegistryTest, ProtectedKeysAndRootsAreNeverDeleted)
{
    CreateKey(HKEY_CLASSES_ROOT, u"CLSID\\{Kept}");
    registry::ProtectKey(HKEY_CLASSES_ROOT, u"clsid\\{KEPT}");

    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"CLSID\\{Kept}"), static_cast<LONG>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u""), static_cast<LONG>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, nullptr), static_cast<LONG>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(registry::KeyExists(HKEY_CLASSES_ROOT, u"CLSID\\{Kept}"));

    RegistryKey kept;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{Kept}", 0, KEY_ALL_ACCESS, kept.Receive()), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(kept.Get(), u""), static_cast<LONG>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(registry::SubkeyNames(HKEY_CLASSES_ROOT, u"CLSID"), (std::vector<std::u16string>{u"{Kept}"}));
}

// Host-only: LastRegSetValueByteCount, GetValue and ValueNames are test hooks.
TEST_F(RegistryTest, HooksReadWhatTheSetCallsStored)
{
    RegistryKey clsid;
    ASSERT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, u"CLSID\\{X}", clsid.Receive()), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueW(clsid.Get(), nullptr, REG_SZ, u"Handler", 10), ERROR_SUCCESS);
    EXPECT_EQ(registry::LastRegSetValueByteCount(), 10u);
    EXPECT_EQ(RegSetValueW(clsid.Get(), u"InprocServer32", REG_SZ, u"orvmvb.dll", 0), ERROR_SUCCESS);
    EXPECT_EQ(registry::LastRegSetValueByteCount(), 0u);

    const char16_t* model = u"Both";
    ASSERT_EQ(RegSetValueExW(clsid.Get(), u"ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE*>(model), 10),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(clsid.Get(), u"Unterminated", 0, REG_SZ, reinterpret_cast<const BYTE*>(model), 8),
              ERROR_SUCCESS);

    const auto name = registry::GetValue(HKEY_CLASSES_ROOT, u"CLSID\\{X}", u"");
    ASSERT_TRUE(name.has_value());
    EXPECT_EQ(name->type, REG_SZ);
    EXPECT_EQ(name->data.size(), 16u);  // "Handler" and its terminator
    EXPECT_EQ(registry::GetValue(HKEY_CLASSES_ROOT, u"CLSID\\{X}", u"threadingmodel")->data.size(), 10u);
    EXPECT_EQ(registry::GetValue(HKEY_CLASSES_ROOT, u"CLSID\\{X}", u"Unterminated")->data.size(), 8u);
    EXPECT_FALSE(registry::GetValue(HKEY_CLASSES_ROOT, u"CLSID\\{X}", u"Missing").has_value());
    EXPECT_EQ(registry::ValueNames(HKEY_CLASSES_ROOT, u"CLSID\\{X}"),
              (std::vector<std::u16string>{u"", u"ThreadingModel", u"Unterminated"}));
}

// Host-only: OpenRegistryKeyCount is a test hook, and on Windows a made-up
// key handle may name another live object.
TEST_F(RegistryTest, OpenKeyCountFollowsOpenAndCloseButNotRoots)
{
    EXPECT_EQ(OpenRegistryKeyCount(), 0);
    {
        RegistryKey created;
        ASSERT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, u"CLSID", created.Receive()), ERROR_SUCCESS);
        RegistryKey opened;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"CLSID", 0, KEY_READ, opened.Receive()), ERROR_SUCCESS);
        EXPECT_EQ(OpenRegistryKeyCount(), 2);
        EXPECT_EQ(RegCloseKey(HKEY_CLASSES_ROOT), ERROR_SUCCESS);
        EXPECT_EQ(OpenRegistryKeyCount(), 2);
    }
    EXPECT_EQ(OpenRegistryKeyCount(), 0);

    EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(0x4242)), static_cast<LONG>(ERROR_INVALID_HANDLE));
    RegistryKey none;
    EXPECT_EQ(RegOpenKeyExW(reinterpret_cast<HKEY>(0x4242), u"CLSID", 0, KEY_READ, none.Receive()),
              static_cast<LONG>(ERROR_INVALID_HANDLE));
}

// Host-only: Reset is a test hook.
TEST_F(RegistryTest, ResetEmptiesTheTreeAndLeavesOpenHandlesDeleted)
{
    RegistryKey key;
    ASSERT_EQ(RegCreateKeyW(HKEY_LOCAL_MACHINE, u"Software\\Orvantek", key.Receive()), ERROR_SUCCESS);
    registry::ProtectKey(HKEY_LOCAL_MACHINE, u"Software\\Orvantek");

    hostplatform::Reset();

    EXPECT_FALSE(registry::KeyExists(HKEY_LOCAL_MACHINE, u"Software"));
    EXPECT_EQ(OpenRegistryKeyCount(), 1);
    RegistryKey child;
    EXPECT_EQ(RegCreateKeyW(key.Get(), u"Child", child.Receive()), static_cast<LONG>(ERROR_KEY_DELETED));
    CreateKey(HKEY_LOCAL_MACHINE, u"Software\\Orvantek");
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\Orvantek"), ERROR_SUCCESS);  // protection cleared
}

}  // namespace
}  // namespace tests
