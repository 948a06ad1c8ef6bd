/*
 * Runs one registration scenario against whatever environment it is given and checks the result
 * through the registry API. The environment registers, removes and lists value names; keys and
 * values are read here, so both environments face the same checks. The steps build on each other:
 * register twice, remove once, then remove again and expect a failure.
 */
#include "tests/module/RegistrationRoundTrip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "common/RegistryKey.h"
#include "testsupport/WideName.h"

namespace tests {
namespace {

const WideString CLASS_KEY = testsupport::WideFromAscii("CLSID\\{095016DF-E8C6-401E-907F-76776BB70AAD}");
const WideString SERVER_KEY = CLASS_KEY + testsupport::WideFromAscii("\\InprocServer32");
const WideString MEDIA_INTERFACES_KEY =
    testsupport::WideFromAscii("System\\CurrentControlSet\\Control\\MediaInterfaces");
const WideString HANDLER_KEY =
    MEDIA_INTERFACES_KEY + testsupport::WideFromAscii("\\{095016DF-E8C6-401E-907F-76776BB70AAD}");
const WideString HANDLER_NAME = testsupport::WideFromAscii("Orvantek Macrovision Broadcast Handler");
// The registry addresses a key's default value by the empty name.
const WideString DEFAULT_VALUE;
const WideString THREADING_MODEL = testsupport::WideFromAscii("ThreadingModel");
const WideString INTERFACE_ID = testsupport::WideFromAscii("IID");

struct RegistryValue {
    DWORD type;
    std::vector<BYTE> data;
};

// Gives the type and raw bytes of a value, or nothing when the key does not open or a query fails;
// callers cannot tell these cases apart.
std::optional<RegistryValue> ReadValue(HKEY root, const WideString& path, const WideString& name)
{
    orvantek::RegistryKey key;
    if (key.Open(root, path.c_str(), KEY_READ) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    DWORD type = 0;
    DWORD size = 0;
    // Without a data buffer the query only reports the size, which the second query needs for its
    // buffer.
    if (RegQueryValueExW(key.Get(), name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    RegistryValue value{type, std::vector<BYTE>(size)};
    if (RegQueryValueExW(key.Get(), name.c_str(), nullptr, &type, value.data.data(), &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // The second query sets size to the bytes it really delivered, so the buffer is cut to that.
    value.data.resize(size);
    return value;
}

// Answers false for any failure to open, a refused access included.
bool KeyExists(HKEY root, const WideString& path)
{
    orvantek::RegistryKey key;
    return key.Open(root, path.c_str(), KEY_READ) == ERROR_SUCCESS;
}

void ExpectText(HKEY root, const WideString& path, const WideString& name, const WideString& expected)
{
    const auto value = ReadValue(root, path, name);
    // An assertion in a helper leaves only the helper, so the caller goes on with its next value.
    ASSERT_TRUE(value.has_value()) << "missing value";
    EXPECT_EQ(value->type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(value->data, testsupport::TextValueBytes(expected));
    // Two bytes for each character and two for the terminator: "Both" takes 2 * 4 + 2 = 10.
    EXPECT_EQ(value->data.size(), 2 * expected.size() + 2);
}

void ExpectTheLayout(const RegistrationEnvironment& environment)
{
    ExpectText(HKEY_CLASSES_ROOT, CLASS_KEY, DEFAULT_VALUE, HANDLER_NAME);
    ExpectText(HKEY_CLASSES_ROOT, SERVER_KEY, DEFAULT_VALUE, environment.ServerPath());
    ExpectText(HKEY_CLASSES_ROOT, SERVER_KEY, THREADING_MODEL, testsupport::WideFromAscii("Both"));

    auto names = environment.ValueNames(HKEY_LOCAL_MACHINE, HANDLER_KEY);
    // The environment may list names in any order; sorted, the empty name comes first.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<WideString>{DEFAULT_VALUE, INTERFACE_ID})) << "exactly the default value and IID";
    ExpectText(HKEY_LOCAL_MACHINE, HANDLER_KEY, DEFAULT_VALUE, HANDLER_NAME);
    const auto iid = ReadValue(HKEY_LOCAL_MACHINE, HANDLER_KEY, INTERFACE_ID);
    ASSERT_TRUE(iid.has_value());
    EXPECT_EQ(iid->type, static_cast<DWORD>(REG_BINARY));
    // The identifier as it lies in memory: the first three fields are little-endian, so 095016DF
    // becomes DF 16 50 09 and E8C6 becomes C6 E8, while the last eight bytes keep their written
    // order.
    EXPECT_EQ(iid->data, (std::vector<BYTE>{0xDF, 0x16, 0x50, 0x09, 0xC6, 0xE8, 0x1E, 0x40, 0x90, 0x7F, 0x76, 0x77,
                                            0x6B, 0xB7, 0x0A, 0xAD}));
}

}  // namespace

void RunRegistrationRoundTrip(RegistrationEnvironment& environment)
{
    // The second round writes over the first one's keys and must end in the same layout.
    for (const char* round : {"first registration", "second registration"}) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(environment.Register());
        ExpectTheLayout(environment);
    }

    ASSERT_TRUE(environment.Unregister());
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, CLASS_KEY));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, HANDLER_KEY));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, MEDIA_INTERFACES_KEY)) << "shared with other handlers";
    EXPECT_FALSE(environment.Unregister()) << "the interface-handler key is missing";
}

}  // namespace tests
