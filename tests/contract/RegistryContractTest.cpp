// The registry as self-registration uses it. Every case works below a scratch
// key of its own under HKCU, named for this program, its architecture and its
// process, so that test programs sharing one Wine prefix under ctest -j never
// meet; the key and everything below it is removed afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "ContractEnvironment.h"
#include "common/RegistryKey.h"
#include "testsupport/WideName.h"

namespace tests {
namespace {

using orvantek::RegistryKey;
using testsupport::TextValueBytes;
using testsupport::WideFromAscii;
using testsupport::WideString;

// Removes `name` below `parent` with everything under it; the product's own
// tree removal is under test elsewhere, so this one is the tests' own.
void DeleteTree(HKEY parent, const WideString& name)
{
    // This empties the key but leaves the key itself in place, so each call is followed by a
    // RegDeleteKeyW on the same name, here in the recursion as well as in SetUp and TearDown. A
    // key that cannot be opened, such as one that does not exist, counts as nothing to do.
    RegistryKey key;
    if (RegOpenKeyExW(parent, name.c_str(), 0, KEY_ALL_ACCESS, key.Receive()) != ERROR_SUCCESS) {
        return;
    }
    // Index 0 is asked for on every turn, because the child found there is gone by the next one. A
    // growing index would skip keys: with a, b and c, once a is deleted, index 1 is c and b would
    // stay behind.
    for (;;) {
        WCHAR child[MAX_PATH];
        // The call overwrites the length with that of the name it found, so the full size is set
        // again for each child.
        DWORD length = MAX_PATH;
        if (RegEnumKeyExW(key.Get(), 0, child, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            break;
        }
        const WideString childName(child, length);
        // The child has to be emptied first, since RegDeleteKeyW refuses a key that still has
        // subkeys.
        DeleteTree(key.Get(), childName);
        if (RegDeleteKeyW(key.Get(), childName.c_str()) != ERROR_SUCCESS) {
            break;  // do not spin on a key that cannot go
        }
    }
}

// GoogleTest builds a new fixture for each test, so each one starts with an empty scratch key and
// may use the same paths below it as its neighbours. Tests of one process share the key's name,
// which is why TearDown must have removed the key before the next SetUp creates it.
class RegistryContract : public ::testing::Test {
protected:
    void SetUp() override
    {
        // In a 64-bit program with process id 1234 the name ends in "-64bit-1234", from a pointer
        // size of 8 times 8; a 32-bit program gets "32bit".
        scratchName = WideFromAscii("Software\\OrvantekPlatformContract-" + std::to_string(sizeof(void*) * 8) + "bit-" +
                                    std::to_string(ProcessId()));
        DeleteTree(HKEY_CURRENT_USER, scratchName);  // a process id seen before
        // The result is not checked, because the key is normally absent and the call then fails.
        RegDeleteKeyW(HKEY_CURRENT_USER, scratchName.c_str());
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, scratchName.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  scratch.Receive(), nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override
    {
        // The handle is closed before its key goes; from here on the key is reached by the saved
        // name alone.
        scratch.Close();
        DeleteTree(HKEY_CURRENT_USER, scratchName);
        // This also fails when DeleteTree had to leave a subkey behind, so leftovers show up in
        // the test that made them.
        EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, scratchName.c_str()), ERROR_SUCCESS);
    }

    // The handle is only lent: the fixture closes it in TearDown, and a test must not close it.
    HKEY Scratch() const { return scratch.Get(); }

    // The path is relative to the scratch key. Any failure to open reads as false, not just a
    // missing key.
    bool Exists(const std::string& path) const
    {
        RegistryKey key;
        return RegOpenKeyExW(Scratch(), WideFromAscii(path).c_str(), 0, KEY_READ, key.Receive()) == ERROR_SUCCESS;
    }

    // Makes the missing parents along the path too, and succeeds on a key that is already there. A
    // failed ASSERT_EQ leaves only this helper; the calling test is marked as failed but runs on.
    void Create(const std::string& path) const
    {
        RegistryKey key;
        ASSERT_EQ(RegCreateKeyW(Scratch(), WideFromAscii(path).c_str(), key.Receive()), ERROR_SUCCESS);
    }

private:
    WideString scratchName;
    RegistryKey scratch;
};

// Gives the registry calls the byte pointer they take, without a copy. The size passed beside it
// therefore counts bytes, not elements: four WCHARs are 8.
template <typename T>
const BYTE* BytesOf(const T* data)
{
    return reinterpret_cast<const BYTE*>(data);
}

TEST_F(RegistryContract, CreateMakesIntermediateKeysAndReportsItsDisposition)
{
    RegistryKey key;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExW(Scratch(), WideFromAscii("CLSID\\{X}\\InprocServer32").c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, key.Receive(), &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    EXPECT_TRUE(Exists("CLSID\\{X}"));

    // The same path in other case must open the existing key. The disposition still holds the
    // value from the first call, so a call that left it untouched would fail the check below.
    RegistryKey again;
    ASSERT_EQ(RegCreateKeyExW(Scratch(), WideFromAscii("clsid\\{x}").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              again.Receive(), &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
}

TEST_F(RegistryContract, OpenFindsKeysWhateverTheirCaseAndRefusesMissingOnes)
{
    Create("System\\CurrentControlSet\\Control\\MediaInterfaces");

    RegistryKey parent;
    ASSERT_EQ(
        RegOpenKeyExW(Scratch(), WideFromAscii("SYSTEM\\currentcontrolset").c_str(), 0, KEY_READ, parent.Receive()),
        ERROR_SUCCESS);
    // The path is now relative to the parent just opened, which shows that an opened key serves as
    // a root as the predefined ones do.
    RegistryKey child;
    EXPECT_EQ(RegOpenKeyExW(parent.Get(), WideFromAscii("Control\\MediaInterfaces").c_str(), 0, MAXIMUM_ALLOWED,
                            child.Receive()),
              ERROR_SUCCESS);

    RegistryKey missing;
    const LONG result =
        RegOpenKeyExW(Scratch(), WideFromAscii("System\\Missing").c_str(), 0, KEY_READ, missing.Receive());
    EXPECT_EQ(result, static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    // HRESULT_FROM_WIN32 puts the error code in the low 16 bits below 0x8007, so code 2 becomes
    // 0x80070002.
    EXPECT_EQ(static_cast<std::uint32_t>(HRESULT_FROM_WIN32(static_cast<DWORD>(result))), 0x80070002u);
    EXPECT_EQ(missing.Get(), nullptr);
}

// Names come back as created, each once, the length without its terminator.
// Windows promises no order, so the names are compared as a set.
TEST_F(RegistryContract, EnumerationListsEverySubkeyOnceThenNoMoreItems)
{
    // Mixed case shows that names keep the case they were created with. They must differ by more
    // than case, or two of them would open one key and the count would fall short.
    const std::vector<std::string> created = {"beta", "Alpha", "gamma", "ALPHA2"};
    for (const std::string& name : created) {
        Create("Root\\" + name);
    }
    RegistryKey root;
    ASSERT_EQ(RegOpenKeyExW(Scratch(), WideFromAscii("Root").c_str(), 0, KEY_READ, root.Receive()), ERROR_SUCCESS);

    std::vector<WideString> names;
    for (DWORD index = 0;; ++index) {
        WCHAR name[16];
        DWORD length = 16;
        FILETIME lastWrite{};
        const LONG result = RegEnumKeyExW(root.Get(), index, name, &length, nullptr, nullptr, nullptr, &lastWrite);
        if (result == static_cast<LONG>(ERROR_NO_MORE_ITEMS)) {
            break;
        }
        ASSERT_EQ(result, ERROR_SUCCESS);
        // Four keys were created, so a fifth successful answer stops the test here instead of
        // letting the loop run on.
        ASSERT_LT(index, 4u);
        EXPECT_EQ(length, static_cast<DWORD>(lstrlenW(name)));
        names.emplace_back(name);
    }
    std::vector<WideString> expected;
    expected.reserve(created.size());
    for (const std::string& name : created) {
        expected.push_back(WideFromAscii(name));
    }
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);

    // The length going in counts the terminator.
    WCHAR first[16];
    DWORD length = 16;
    ASSERT_EQ(RegEnumKeyExW(root.Get(), 0, first, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    // For "Alpha" the length is 5: a buffer of 5 is refused because the terminator needs a sixth
    // place, while 6 is enough and 5 comes back.
    const DWORD firstLength = length;
    WCHAR name[16];
    length = firstLength;
    EXPECT_EQ(RegEnumKeyExW(root.Get(), 0, name, &length, nullptr, nullptr, nullptr, nullptr),
              static_cast<LONG>(ERROR_MORE_DATA));
    length = firstLength + 1;
    EXPECT_EQ(RegEnumKeyExW(root.Get(), 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(length, firstLength);
    EXPECT_EQ(WideString(name), WideString(first));
}

// Tree removal walks a key's subkeys by index while it deletes them: a
// deleted subkey frees its index for the next one, so index 0 reaches each.
TEST_F(RegistryContract, DeletingASubkeyGivesItsIndexToTheNextOne)
{
    for (const char* name : {"a", "b", "c"}) {
        Create(std::string("Root\\") + name);
    }
    RegistryKey root;
    ASSERT_EQ(RegOpenKeyExW(Scratch(), WideFromAscii("Root").c_str(), 0, KEY_ALL_ACCESS, root.Receive()),
              ERROR_SUCCESS);

    std::vector<WideString> deleted;
    for (int step = 0; step < 3; ++step) {
        WCHAR name[16];
        DWORD length = 16;
        ASSERT_EQ(RegEnumKeyExW(root.Get(), 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
        ASSERT_EQ(RegDeleteKeyW(root.Get(), name), ERROR_SUCCESS);
        deleted.emplace_back(name);
        length = 16;
        // The highest index left must already be free. After the first deletion two keys remain at
        // 0 and 1, so index 2 has nothing; after the second it is index 1, and after the third
        // index 0.
        EXPECT_EQ(
            RegEnumKeyExW(root.Get(), static_cast<DWORD>(2 - step), name, &length, nullptr, nullptr, nullptr, nullptr),
            static_cast<LONG>(ERROR_NO_MORE_ITEMS));
    }
    std::sort(deleted.begin(), deleted.end());
    EXPECT_EQ(deleted, (std::vector<WideString>{WideFromAscii("a"), WideFromAscii("b"), WideFromAscii("c")}));
}

TEST_F(RegistryContract, DeleteRemovesOnlyExistingKeysWithoutSubkeys)
{
    Create("CLSID\\{X}\\InprocServer32");

    EXPECT_EQ(RegDeleteKeyW(Scratch(), WideFromAscii("CLSID\\{Missing}").c_str()),
              static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    // A missing parent gives the same answer as a missing last part of the path.
    EXPECT_EQ(RegDeleteKeyW(Scratch(), WideFromAscii("Missing\\{X}").c_str()), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    // The refusal is about the subkey, not about rights: the same call succeeds below once
    // InprocServer32 is gone.
    EXPECT_EQ(RegDeleteKeyW(Scratch(), WideFromAscii("CLSID\\{X}").c_str()), static_cast<LONG>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(Exists("CLSID\\{X}\\InprocServer32"));

    EXPECT_EQ(RegDeleteKeyW(Scratch(), WideFromAscii("clsid\\{x}\\INPROCSERVER32").c_str()), ERROR_SUCCESS);
    EXPECT_FALSE(Exists("CLSID\\{X}\\InprocServer32"));
    EXPECT_EQ(RegDeleteKeyW(Scratch(), WideFromAscii("CLSID\\{X}").c_str()), ERROR_SUCCESS);
    EXPECT_FALSE(Exists("CLSID\\{X}"));
    // Deleting a key leaves its parent, even when the parent is now empty.
    EXPECT_TRUE(Exists("CLSID"));
}

// An empty name deletes the key behind the handle itself, under the same
// rule about subkeys; the product's tree removal guards against it.
TEST_F(RegistryContract, DeleteWithAnEmptyNameDeletesTheOpenedKey)
{
    Create("Parent\\Child");
    RegistryKey parent;
    ASSERT_EQ(RegOpenKeyExW(Scratch(), WideFromAscii("Parent").c_str(), 0, KEY_ALL_ACCESS, parent.Receive()),
              ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(parent.Get(), WideFromAscii("").c_str()), static_cast<LONG>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(Exists("Parent"));

    RegistryKey child;
    ASSERT_EQ(RegOpenKeyExW(Scratch(), WideFromAscii("Parent\\Child").c_str(), 0, KEY_ALL_ACCESS, child.Receive()),
              ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(child.Get(), WideFromAscii("").c_str()), ERROR_SUCCESS);
    EXPECT_FALSE(Exists("Parent\\Child"));
    EXPECT_TRUE(Exists("Parent"));
}

// A key can be deleted while a handle to it is open. The handle then refuses new values and
// subkeys, the key does not come back through it, and it still has to be closed, which succeeds.
TEST_F(RegistryContract, HandleOfADeletedKeyAnswersKeyDeleted)
{
    RegistryKey doomed;
    ASSERT_EQ(RegCreateKeyW(Scratch(), WideFromAscii("Doomed").c_str(), doomed.Receive()), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteKeyW(Scratch(), WideFromAscii("Doomed").c_str()), ERROR_SUCCESS);

    const DWORD word = 1;
    EXPECT_EQ(RegSetValueExW(doomed.Get(), WideFromAscii("v").c_str(), 0, REG_DWORD, BytesOf(&word), sizeof word),
              static_cast<LONG>(ERROR_KEY_DELETED));
    RegistryKey child;
    EXPECT_EQ(RegCreateKeyW(doomed.Get(), WideFromAscii("Child").c_str(), child.Receive()),
              static_cast<LONG>(ERROR_KEY_DELETED));
    EXPECT_FALSE(Exists("Doomed"));
    EXPECT_EQ(doomed.Close(), ERROR_SUCCESS);
}

// RegSetValueW stores the whole string with its terminator whatever count it
// is given, as the key's default value, creating the subkey it names.
TEST_F(RegistryContract, SetValueWIgnoresTheByteCountAndCreatesTheSubkey)
{
    const WideString name = WideFromAscii("Orvantek Macrovision Broadcast Handler");
    const WideString server = WideFromAscii("orvmvb.dll");
    RegistryKey clsid;
    ASSERT_EQ(RegCreateKeyW(Scratch(), WideFromAscii("CLSID\\{X}").c_str(), clsid.Receive()), ERROR_SUCCESS);

    // Ten bytes would cover only "Orvan", yet all 38 characters and the terminator are expected
    // back, 78 bytes in all.
    EXPECT_EQ(RegSetValueW(clsid.Get(), nullptr, REG_SZ, name.c_str(), 10), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueW(clsid.Get(), WideFromAscii("InprocServer32").c_str(), REG_SZ, server.c_str(), 0),
              ERROR_SUCCESS);
    // Only REG_SZ is accepted. The default value is read back afterwards, so the loop also shows
    // that the refused call left the text alone.
    EXPECT_EQ(RegSetValueW(clsid.Get(), nullptr, REG_DWORD, name.c_str(), 0),
              static_cast<LONG>(ERROR_INVALID_PARAMETER));

    // The text is a reference, so the strings above must outlive the loop.
    struct Case {
        const char* path;
        const WideString& text;
    };
    for (const Case& c : {Case{"CLSID\\{X}", name}, Case{"CLSID\\{X}\\InprocServer32", server}}) {
        SCOPED_TRACE(c.path);
        RegistryKey key;
        ASSERT_EQ(RegOpenKeyExW(Scratch(), WideFromAscii(c.path).c_str(), 0, KEY_READ, key.Receive()), ERROR_SUCCESS);
        DWORD type = REG_NONE;
        BYTE data[128] = {};
        DWORD size = sizeof data;
        ASSERT_EQ(RegQueryValueExW(key.Get(), nullptr, nullptr, &type, data, &size), ERROR_SUCCESS);
        EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
        EXPECT_EQ(std::vector<BYTE>(data, data + size), TextValueBytes(c.text));
    }
}

TEST_F(RegistryContract, SetValueExStoresExactlyTheBytesGivenAndQueryReturnsThem)
{
    const WideString model = WideFromAscii("Both");  // 10 bytes with its terminator
    // Four different bytes, so that a swapped or dropped one would show.
    const DWORD word = 0x01020304;
    ASSERT_EQ(RegSetValueExW(Scratch(), WideFromAscii("ThreadingModel").c_str(), 0, REG_SZ, BytesOf(model.c_str()), 10),
              ERROR_SUCCESS);
    // Eight bytes are the four characters alone, without the terminator.
    ASSERT_EQ(RegSetValueExW(Scratch(), WideFromAscii("Unterminated").c_str(), 0, REG_SZ, BytesOf(model.c_str()), 8),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(Scratch(), WideFromAscii("Word").c_str(), 0, REG_DWORD, BytesOf(&word), sizeof word),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(Scratch(), WideFromAscii("Blob").c_str(), 0, REG_BINARY, BytesOf(&word), 3),
              ERROR_SUCCESS);

    struct Case {
        const char* name;
        DWORD type;
        std::vector<BYTE> bytes;
    };
    const BYTE* wordBytes = BytesOf(&word);
    const std::vector<BYTE> modelBytes = TextValueBytes(model);
    const Case cases[] = {
        {"threadingmodel", REG_SZ, modelBytes},  // value names ignore case
        // Windows keeps a string's bytes as given and warns that one read back
        // may lack its terminator; Wine 8 adds the terminator and counts it.
        {"Unterminated", REG_SZ,
         RunningUnderWine() ? modelBytes : std::vector<BYTE>(modelBytes.begin(), modelBytes.begin() + 8)},
        {"WORD", REG_DWORD, std::vector<BYTE>(wordBytes, wordBytes + 4)},
        {"Blob", REG_BINARY, std::vector<BYTE>(wordBytes, wordBytes + 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto expectedSize = static_cast<DWORD>(c.bytes.size());
        DWORD type = REG_NONE;
        DWORD size = 0;
        // Without a buffer the call succeeds and reports only type and size.
        EXPECT_EQ(RegQueryValueExW(Scratch(), WideFromAscii(c.name).c_str(), nullptr, &type, nullptr, &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(size, expectedSize);

        BYTE buffer[16] = {};
        // One byte too few must fail and still report the full size: for ThreadingModel 9 goes in
        // and 10 comes out. The size is then set anew, as each call overwrites it.
        size = expectedSize - 1;
        EXPECT_EQ(RegQueryValueExW(Scratch(), WideFromAscii(c.name).c_str(), nullptr, nullptr, buffer, &size),
                  static_cast<LONG>(ERROR_MORE_DATA));
        EXPECT_EQ(size, expectedSize);

        size = sizeof buffer;
        EXPECT_EQ(RegQueryValueExW(Scratch(), WideFromAscii(c.name).c_str(), nullptr, nullptr, buffer, &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(std::vector<BYTE>(buffer, buffer + size), c.bytes);
    }

    DWORD size = 0;
    const LONG missing =
        RegQueryValueExW(Scratch(), WideFromAscii("Missing").c_str(), nullptr, nullptr, nullptr, &size);
    EXPECT_EQ(missing, static_cast<LONG>(ERROR_FILE_NOT_FOUND));
}

// Closing a predefined root is a harmless success; closing a key twice is not.
TEST_F(RegistryContract, CloseAnswersInvalidHandleTheSecondTime)
{
    // A bare handle, because the test closes it twice itself and an owner would close it again.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyW(Scratch(), WideFromAscii("CLSID").c_str(), &key), ERROR_SUCCESS);
    RegistryKey opened;
    ASSERT_EQ(RegOpenKeyExW(Scratch(), WideFromAscii("CLSID").c_str(), 0, KEY_READ, opened.Receive()), ERROR_SUCCESS);
    EXPECT_NE(key, opened.Get());

    EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // Nothing may be opened between the two closes: a new key could receive the same handle value,
    // and this call would then close that one and succeed.
    EXPECT_EQ(RegCloseKey(key), static_cast<LONG>(ERROR_INVALID_HANDLE));
    EXPECT_TRUE(Exists("CLSID"));  // HKCU still usable
}

}  // namespace
}  // namespace tests
