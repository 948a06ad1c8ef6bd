/*
 * Drives the host's registry through the Win32 calls and checks the outcome twice: through those
 * calls, and through the hooks in hostplatform::registry, which take a root and a path instead of
 * an open handle. Tests build their keys with CreateKey or a ScopedKey, act on them by path or by
 * handle, and then compare return codes, stored bytes and the count of open handles. They rely on
 * starting with an empty tree and no open handles, since several reuse the same paths and some
 * expect a key to be new.
 */
#include <string>
#include <vector>

#include "HostPlatformTest.h"

namespace hostplatform_tests {
namespace {

using hostplatform::OpenRegistryKeyCount;
namespace registry = hostplatform::registry;

class RegistryTest : public HostPlatformTest {
protected:
    // Creates the key and closes it again at once.
    static void CreateKey(HKEY root, const char16_t* path)
    {
        // ScopedKey closes its handle when the scope ends, so keys made here do not show up in
        // OpenRegistryKeyCount.
        ScopedKey key;
        // A failed ASSERT leaves only this helper: the failure is recorded, but the calling test
        // goes on.
        ASSERT_EQ(RegCreateKeyW(root, path, key.Out()), ERROR_SUCCESS);
    }

    // Gives the bytes REG_SZ data should hold for a text, terminator included: "Both" gives (4 +
    // 1) * 2 = 10 bytes.
    static std::vector<BYTE> Bytes(const char16_t* text)
    {
        const auto* begin = reinterpret_cast<const BYTE*>(text);
        return std::vector<BYTE>(begin, begin + (lstrlenW(text) + 1) * sizeof(WCHAR));
    }
};

// One create call has to make all three levels of the path, and the disposition must tell a new
// key from one that was there.
TEST_F(RegistryTest, CreateMakesIntermediateKeysAndReportsDisposition)
{
    ScopedKey key;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{X}\\InprocServer32", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              key.Out(), &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    // The middle key was not asked for by itself; it exists because the deeper path needed it.
    EXPECT_TRUE(registry::KeyExists(HKEY_CLASSES_ROOT, u"CLSID\\{X}"));
    EXPECT_TRUE(registry::KeyExists(HKEY_CLASSES_ROOT, u"clsid\\{x}\\inprocserver32"));
    // The roots are separate trees, so a key under HKEY_CLASSES_ROOT must not appear under
    // HKEY_LOCAL_MACHINE.
    EXPECT_FALSE(registry::KeyExists(HKEY_LOCAL_MACHINE, u"CLSID"));

    // Creating the intermediate key now must open it, which shows that it is a full key. The first
    // handle is still open meanwhile.
    ScopedKey again;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{X}", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, again.Out(),
                              &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
}

TEST_F(RegistryTest, OpenFindsKeysWhateverTheirCaseAndRefusesMissingOnes)
{
    CreateKey(HKEY_LOCAL_MACHINE, u"System\\CurrentControlSet\\Control\\MediaInterfaces");

    ScopedKey parent;
    // The path differs in case from the one created and stops at a middle key, whose handle is
    // then the base of a relative open.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\currentcontrolset", 0, KEY_READ, parent.Out()),
              ERROR_SUCCESS);
    ScopedKey child;
    EXPECT_EQ(RegOpenKeyExW(parent.Get(), u"Control\\MediaInterfaces", 0, KEY_READ, child.Out()), ERROR_SUCCESS);

    ScopedKey missing;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"System\\Missing", 0, KEY_READ, missing.Out()),
              static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    // A failed open must leave no handle behind for ScopedKey to close.
    EXPECT_EQ(missing.Get(), nullptr);
}

// The names are created out of order. Comparing plain code units would put "ALPHA2" before
// "Alpha", because 'L' is less than 'l'; ignoring case, "Alpha" comes first as the shorter prefix.
TEST_F(RegistryTest, EnumerationIsCaseInsensitivelySortedAndBounded)
{
    for (const char16_t* name : {u"beta", u"Alpha", u"gamma", u"ALPHA2"}) {
        CreateKey(HKEY_CLASSES_ROOT, (std::u16string(u"Root\\") + name).c_str());
    }
    ScopedKey root;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"Root", 0, KEY_READ, root.Out()), ERROR_SUCCESS);

    std::vector<std::u16string> names;
    WCHAR name[16];
    DWORD length = 16;
    for (DWORD index = 0;
         RegEnumKeyExW(root.Get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
         ++index) {
        EXPECT_EQ(length, static_cast<DWORD>(lstrlenW(name)));  // without the terminator
        names.emplace_back(name);
        // The length goes in as the buffer's capacity and comes out as the name's length. Left at
        // 5 after "Alpha", it would be too small for "ALPHA2", and the loop would end early with
        // ERROR_MORE_DATA.
        length = 16;
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Alpha", u"ALPHA2", u"beta", u"gamma"}));
    EXPECT_EQ(registry::SubkeyNames(HKEY_CLASSES_ROOT, u"Root"), names);

    length = 16;
    // Four subkeys have the indexes 0 to 3, so 4 is the first one past the end.
    EXPECT_EQ(RegEnumKeyExW(root.Get(), 4, name, &length, nullptr, nullptr, nullptr, nullptr),
              static_cast<LONG>(ERROR_NO_MORE_ITEMS));
    length = 5;  // "Alpha" needs 6 with its terminator
    EXPECT_EQ(RegEnumKeyExW(root.Get(), 0, name, &length, nullptr, nullptr, nullptr, nullptr),
              static_cast<LONG>(ERROR_MORE_DATA));
    // The exact fit: five characters and the terminator go in, and 5 comes back.
    length = 6;
    EXPECT_EQ(RegEnumKeyExW(root.Get(), 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(length, 5u);
}

// Covers the reasons a delete is refused, then deletes bottom up. The refused calls come first so
// that the checks after them can show that nothing was removed.
TEST_F(RegistryTest, DeleteRemovesOnlyExistingUnprotectedLeaves)
{
    CreateKey(HKEY_CLASSES_ROOT, u"CLSID\\{X}\\InprocServer32");
    CreateKey(HKEY_CLASSES_ROOT, u"CLSID\\{Kept}");
    // The protection is set with another case than the key was created with and must still apply
    // to it.
    registry::ProtectKey(HKEY_CLASSES_ROOT, u"clsid\\{KEPT}");

    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"CLSID\\{Missing}"), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"Missing\\{X}"), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    // This key is refused because it still has a subkey, not because it is protected.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"CLSID\\{X}"), static_cast<LONG>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"CLSID\\{Kept}"), static_cast<LONG>(ERROR_ACCESS_DENIED));
    // With an empty subkey name the call aims at the root itself.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u""), static_cast<LONG>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(registry::KeyExists(HKEY_CLASSES_ROOT, u"CLSID\\{X}\\InprocServer32"));
    EXPECT_TRUE(registry::KeyExists(HKEY_CLASSES_ROOT, u"CLSID\\{Kept}"));

    // Once the leaf is gone its parent is a leaf too, so the same call that was denied above now
    // succeeds.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"CLSID\\{X}\\INPROCSERVER32"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"CLSID\\{X}"), ERROR_SUCCESS);
    EXPECT_FALSE(registry::KeyExists(HKEY_CLASSES_ROOT, u"CLSID\\{X}"));
    EXPECT_EQ(registry::SubkeyNames(HKEY_CLASSES_ROOT, u"CLSID"), (std::vector<std::u16string>{u"{Kept}"}));
}

TEST_F(RegistryTest, HandleOfDeletedKeyAnswersKeyDeleted)
{
    ScopedKey doomed;
    // The handle stays open while the key is deleted by its path, so it outlives the key it names.
    ASSERT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, u"Software\\Doomed", doomed.Out()), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\Doomed"), ERROR_SUCCESS);

    const DWORD word = 1;
    EXPECT_EQ(RegSetValueExW(doomed.Get(), u"v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&word), sizeof word),
              static_cast<LONG>(ERROR_KEY_DELETED));
    ScopedKey child;
    EXPECT_EQ(RegCreateKeyW(doomed.Get(), u"Child", child.Out()), static_cast<LONG>(ERROR_KEY_DELETED));
    // The refused create through the dead handle must not have brought the key back.
    EXPECT_FALSE(registry::KeyExists(HKEY_CURRENT_USER, u"Software\\Doomed"));
    // A handle to a deleted key still has to be closed, and closing it succeeds.
    EXPECT_EQ(doomed.Close(), ERROR_SUCCESS);
}

// As on Windows, RegSetValueW stores the whole string whatever count it is given.
TEST_F(RegistryTest, SetValueWIgnoresTheByteCountAndCreatesTheSubkey)
{
    const char16_t* name = u"Orvantek Macrovision Broadcast Handler";
    ScopedKey clsid;
    ASSERT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, u"CLSID\\{X}", clsid.Out()), ERROR_SUCCESS);

    // A null subkey sets the default value of the key itself, which GetValue reads under the empty
    // name. The count of 10 is far below the real size.
    EXPECT_EQ(RegSetValueW(clsid.Get(), nullptr, REG_SZ, name, 10), ERROR_SUCCESS);
    EXPECT_EQ(registry::LastRegSetValueByteCount(), 10u);
    EXPECT_EQ(RegSetValueW(clsid.Get(), u"InprocServer32", REG_SZ, u"orvmvb.dll", 0), ERROR_SUCCESS);
    EXPECT_EQ(registry::LastRegSetValueByteCount(), 0u);

    const auto value = registry::GetValue(HKEY_CLASSES_ROOT, u"CLSID\\{X}", u"");
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->type, REG_SZ);
    // The text has 38 characters, so with its terminator it takes 39 * 2 = 78 bytes.
    EXPECT_EQ(value->data.size(), 78u);
    EXPECT_EQ(value->data, Bytes(name));
    const auto server = registry::GetValue(HKEY_CLASSES_ROOT, u"CLSID\\{X}\\InprocServer32", u"");
    ASSERT_TRUE(server.has_value());
    EXPECT_EQ(server->data, Bytes(u"orvmvb.dll"));
}

TEST_F(RegistryTest, SetValueExStoresExactlyTheBytesGivenAndQueryReturnsThem)
{
    ScopedKey key;
    ASSERT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, u"CLSID\\{X}\\InprocServer32", key.Out()), ERROR_SUCCESS);
    const char16_t* model = u"Both";
    // 10 bytes cover "Both" and its terminator; the 8 bytes below leave the terminator out, and it
    // must not be added.
    ASSERT_EQ(RegSetValueExW(key.Get(), u"ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE*>(model), 10),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key.Get(), u"Unterminated", 0, REG_SZ, reinterpret_cast<const BYTE*>(model), 8),
              ERROR_SUCCESS);

    EXPECT_EQ(registry::GetValue(HKEY_CLASSES_ROOT, u"CLSID\\{X}\\InprocServer32", u"threadingmodel")->data,
              Bytes(model));
    EXPECT_EQ(registry::GetValue(HKEY_CLASSES_ROOT, u"CLSID\\{X}\\InprocServer32", u"Unterminated")->data.size(), 8u);
    EXPECT_EQ(registry::ValueNames(HKEY_CLASSES_ROOT, u"CLSID\\{X}\\InprocServer32"),
              (std::vector<std::u16string>{u"ThreadingModel", u"Unterminated"}));

    DWORD type = REG_NONE;
    DWORD size = 0;
    // Without a data buffer the call reports just the type and the size needed.
    EXPECT_EQ(RegQueryValueExW(key.Get(), u"ThreadingModel", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 10u);

    BYTE buffer[16] = {};
    // One byte short: the call must fail and still put the needed size, 10, into the variable.
    size = 9;
    EXPECT_EQ(RegQueryValueExW(key.Get(), u"ThreadingModel", nullptr, nullptr, buffer, &size),
              static_cast<LONG>(ERROR_MORE_DATA));
    EXPECT_EQ(size, 10u);
    // The size is the capacity on input, so it is set again before the retry.
    size = sizeof buffer;
    EXPECT_EQ(RegQueryValueExW(key.Get(), u"ThreadingModel", nullptr, nullptr, buffer, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(std::vector<BYTE>(buffer, buffer + size), Bytes(model));

    EXPECT_EQ(RegQueryValueExW(key.Get(), u"Missing", nullptr, nullptr, nullptr, &size),
              static_cast<LONG>(ERROR_FILE_NOT_FOUND));
}

TEST_F(RegistryTest, OpenKeyCountFollowsOpenAndCloseButNotRoots)
{
    EXPECT_EQ(OpenRegistryKeyCount(), 0);
    {
        ScopedKey created;
        ASSERT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, u"CLSID", created.Out()), ERROR_SUCCESS);
        ScopedKey opened;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"CLSID", 0, KEY_READ, opened.Out()), ERROR_SUCCESS);
        // Two handles to the same key are distinct, and both count as open.
        EXPECT_NE(created.Get(), opened.Get());
        EXPECT_EQ(OpenRegistryKeyCount(), 2);
        // Closing a predefined root succeeds but changes nothing, so the count stays at 2.
        EXPECT_EQ(RegCloseKey(HKEY_CLASSES_ROOT), ERROR_SUCCESS);
        EXPECT_EQ(OpenRegistryKeyCount(), 2);
    }
    EXPECT_EQ(OpenRegistryKeyCount(), 0);

    // A raw handle, because this test closes it twice itself; the second close must be refused.
    HKEY closed = nullptr;
    ASSERT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, u"CLSID", &closed), ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(closed), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(closed), static_cast<LONG>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(0x4242)), static_cast<LONG>(ERROR_INVALID_HANDLE));
    ScopedKey none;
    EXPECT_EQ(RegOpenKeyExW(reinterpret_cast<HKEY>(0x4242), u"CLSID", 0, KEY_READ, none.Out()),
              static_cast<LONG>(ERROR_INVALID_HANDLE));
}

TEST_F(RegistryTest, ResetEmptiesTheTreeAndLeavesOpenHandlesDeleted)
{
    // Stays open across Reset, which empties the tree but does not close handles.
    ScopedKey key;
    ASSERT_EQ(RegCreateKeyW(HKEY_LOCAL_MACHINE, u"Software\\Orvantek", key.Out()), ERROR_SUCCESS);
    registry::ProtectKey(HKEY_LOCAL_MACHINE, u"Software\\Orvantek");

    hostplatform::Reset();

    EXPECT_FALSE(registry::KeyExists(HKEY_LOCAL_MACHINE, u"Software"));
    EXPECT_EQ(OpenRegistryKeyCount(), 1);
    ScopedKey child;
    EXPECT_EQ(RegCreateKeyW(key.Get(), u"Child", child.Out()), static_cast<LONG>(ERROR_KEY_DELETED));
    // The path can be created afresh although the old handle is still open; that handle does not
    // attach to the new key.
    CreateKey(HKEY_LOCAL_MACHINE, u"Software\\Orvantek");
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\Orvantek"), ERROR_SUCCESS);  // protection cleared
}

}  // namespace
}  // namespace hostplatform_tests
