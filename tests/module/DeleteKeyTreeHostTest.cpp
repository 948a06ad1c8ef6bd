#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "RegistrationFixture.h"
#include "common/RegistryKey.h"
#include "module/SelfRegistration.h"

namespace {

using namespace orvantek;
using hostplatform::CallCount;
using hostplatform::FailCall;
using hostplatform::HostFunction;
using tests::RegistrationFixture;
namespace registry = hostplatform::registry;

const std::u16string TREE = u"CLSID\\{11111111-2222-3333-4444-555555555555}";
const std::vector<std::u16string> TREE_KEYS = {
    u"", u"\\Foreign", u"\\Foreign\\Deep", u"\\Foreign\\Deep\\Deeper", u"\\InprocServer32", u"\\Other"};

std::string Narrow(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}

// A class key as another program may leave it: the server key, and foreign
// subkeys several levels deep on both sides of it in enumeration order.
class DeleteKeyTreeTest : public RegistrationFixture {
protected:
    void SetUp() override
    {
        RegistrationFixture::SetUp();
        BuildTree();
    }

    static void BuildTree()
    {
        for (const std::u16string& below : TREE_KEYS) {
            CreateKey(HKEY_CLASSES_ROOT, TREE + below);
        }
        CreateKey(HKEY_CLASSES_ROOT, u"CLSID\\{Sibling}");
    }

    static bool Exists(const std::u16string& below) { return registry::KeyExists(HKEY_CLASSES_ROOT, TREE + below); }
};

TEST_F(DeleteKeyTreeTest, RemovesEveryKeyUnderTheNamedOneAndNothingBeside)
{
    EXPECT_EQ(DeleteKeyTree(HKEY_CLASSES_ROOT, TREE.c_str()), S_OK);

    EXPECT_FALSE(Exists(u""));
    EXPECT_EQ(registry::SubkeyNames(HKEY_CLASSES_ROOT, u"CLSID"), std::vector<std::u16string>{u"{Sibling}"});
    // A key with subkeys cannot be deleted, so one call per key means children went first.
    EXPECT_EQ(CallCount(HostFunction::RegDeleteKeyW), 6);
}

TEST_F(DeleteKeyTreeTest, AnEmptyNameFailsWithoutTouchingTheParent)
{
    orvantek::RegistryKey parent;
    ASSERT_EQ(parent.Open(HKEY_CLASSES_ROOT, TREE.c_str(), KEY_ALL_ACCESS), static_cast<LONG>(ERROR_SUCCESS));
    const int opensBefore = CallCount(HostFunction::RegOpenKeyExW);

    EXPECT_EQ(DeleteKeyTree(parent.Get(), u""), E_FAIL);
    EXPECT_EQ(DeleteKeyTree(parent.Get(), nullptr), E_FAIL);
    parent.Close();

    EXPECT_EQ(CallCount(HostFunction::RegOpenKeyExW), opensBefore);
    EXPECT_EQ(CallCount(HostFunction::RegDeleteKeyW), 0);
    EXPECT_EQ(registry::SubkeyNames(HKEY_CLASSES_ROOT, TREE),
              (std::vector<std::u16string>{u"Foreign", u"InprocServer32", u"Other"}));
}

TEST_F(DeleteKeyTreeTest, AnAbsentKeyIsNoFailure)
{
    EXPECT_EQ(DeleteKeyTree(HKEY_CLASSES_ROOT, u"CLSID\\{Absent}"), S_OK);
    EXPECT_EQ(CallCount(HostFunction::RegDeleteKeyW), 0);
    EXPECT_TRUE(Exists(u""));
}

struct SurvivingChildCase {
    const char* name;
    void (*arrange)();
    std::vector<std::u16string> remaining;  // below TREE, TREE itself included as ""
};

// A child that survives its removal keeps its place in the enumeration; the
// walk must step past it, remove the rest, and end.
TEST_F(DeleteKeyTreeTest, AChildThatCannotBeRemovedEndsTheWalkWithTheOthersGone)
{
    const SurvivingChildCase cases[] = {
        {"child may not be deleted",
         [] { registry::ProtectKey(HKEY_CLASSES_ROOT, TREE + u"\\Foreign"); },
         {u"", u"\\Foreign"}},
        {"child cannot be opened",
         // The first open is the tree itself; the second its first child, Foreign.
         [] { FailCall(HostFunction::RegOpenKeyExW, 2, ERROR_ACCESS_DENIED); },
         {u"", u"\\Foreign", u"\\Foreign\\Deep", u"\\Foreign\\Deep\\Deeper"}},
        {"grandchild may not be deleted",
         [] { registry::ProtectKey(HKEY_CLASSES_ROOT, TREE + u"\\Foreign\\Deep\\Deeper"); },
         {u"", u"\\Foreign", u"\\Foreign\\Deep", u"\\Foreign\\Deep\\Deeper"}},
    };
    for (const SurvivingChildCase& c : cases) {
        SCOPED_TRACE(c.name);
        hostplatform::Reset();
        BuildTree();
        c.arrange();

        EXPECT_EQ(DeleteKeyTree(HKEY_CLASSES_ROOT, TREE.c_str()), S_OK);
        for (const std::u16string& below : TREE_KEYS) {
            const bool expected = std::find(c.remaining.begin(), c.remaining.end(), below) != c.remaining.end();
            EXPECT_EQ(Exists(below), expected) << "key " << Narrow(TREE + below);
        }
        ExpectNoKeyLeftOpen();
    }
}

}  // namespace
