// StringFromGUID2 and CoCreateInstance without COM are stated in the platform
// contract tests; these cover the host's table of creatable classes.
#include "HostPlatformFixture.h"
#include "testsupport/doubles/ComObject.h"

namespace tests {
namespace {

constexpr GUID SAMPLE_CLSID = {0x095016DF, 0xE8C6, 0x401E, {0x90, 0x7F, 0x76, 0x77, 0x6B, 0xB7, 0x0A, 0xAD}};
constexpr GUID OTHER_CLSID = {0x0000000A, 0x00B0, 0x0C00, {0xD0, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0F}};

class Persist : public testsupport::ComObject<IPersist> {
public:
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* classId) override
    {
        *classId = SAMPLE_CLSID;
        return S_OK;
    }
};

// One static object serves every creation, so each test has to release what it obtained; TearDown
// checks that the count is back at 0.
Persist g_instance;
IUnknown* g_lastOuter = nullptr;
int g_creations = 0;

// Counts the call and notes the outer object before anything can fail, so refused creations are
// seen as well. The result is then that of QueryInterface, which also sets the object pointer.
HRESULT CreatePersist(REFCLSID clsid, IUnknown* outer, REFIID riid, void** object)
{
    ++g_creations;
    g_lastOuter = outer;
    // Shows that the class id reaches the creator unchanged: any other id gives E_UNEXPECTED,
    // which no test expects.
    if (clsid != SAMPLE_CLSID) {
        return E_UNEXPECTED;
    }
    return g_instance.QueryInterface(riid, object);
}

// Host-only, all of them: the class table (RegisterClass) and the switch for
// COM's initialisation are test hooks.
class CoCreateInstanceTest : public HostPlatformFixture {
protected:
    void SetUp() override
    {
        // Has to come before RegisterClass, because it calls Reset, which empties the class table.
        HostPlatformFixture::SetUp();
        g_creations = 0;
        g_lastOuter = nullptr;
        hostplatform::RegisterClass(SAMPLE_CLSID, &CreatePersist);
    }
    void TearDown() override
    {
        EXPECT_EQ(g_instance.References(), 0);
        HostPlatformFixture::TearDown();
    }
};

TEST_F(CoCreateInstanceTest, CreatesRegisteredClassThroughItsCreator)
{
    Persist outer;
    void* object = nullptr;
    ASSERT_EQ(CoCreateInstance(SAMPLE_CLSID, outer.Unknown(), CLSCTX_INPROC_SERVER, IID_IPersist, &object), S_OK);

    EXPECT_EQ(object, static_cast<IPersist*>(&g_instance));
    EXPECT_EQ(g_instance.References(), 1);
    EXPECT_EQ(g_lastOuter, outer.Unknown());
    // The outer object is handed to the creator but no reference to it may be kept. Its count
    // starts at 0, as nothing here adds one.
    EXPECT_EQ(outer.References(), 0);
    static_cast<IPersist*>(object)->Release();
}

TEST_F(CoCreateInstanceTest, CreatorFailurePassesThrough)
{
    // Filled with its own address, just to be non-null, so that the null seen afterwards proves
    // that the call cleared it.
    void* object = &object;
    EXPECT_EQ(CoCreateInstance(SAMPLE_CLSID, nullptr, CLSCTX_INPROC_SERVER, IID_IPin, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    // The creator did run, so E_NOINTERFACE came from its QueryInterface and not from an earlier
    // refusal.
    EXPECT_EQ(g_creations, 1);
}

TEST_F(CoCreateInstanceTest, RefusesWithoutCallingTheCreator)
{
    void* object = &object;
    EXPECT_EQ(CoCreateInstance(OTHER_CLSID, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(CoCreateInstance(SAMPLE_CLSID, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr), E_POINTER);

    // SAMPLE_CLSID is still registered, so only the missing initialisation can make the next call
    // fail.
    hostplatform::SetComInitialized(false);
    object = &object;
    EXPECT_EQ(CoCreateInstance(SAMPLE_CLSID, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(object, nullptr);
    // Covers all three refusals above: unknown class, null result pointer and COM not initialised.
    EXPECT_EQ(g_creations, 0);
}

TEST_F(CoCreateInstanceTest, ResetEmptiesTheTableAndInitialisesComAgain)
{
    // If Reset left COM switched off, the call below would give CO_E_NOTINITIALIZED instead of
    // REGDB_E_CLASSNOTREG.
    hostplatform::SetComInitialized(false);
    hostplatform::Reset();

    void* object = nullptr;
    EXPECT_EQ(CoCreateInstance(SAMPLE_CLSID, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
              REGDB_E_CLASSNOTREG);
    // A refused call is counted too.
    EXPECT_EQ(hostplatform::CallCount(hostplatform::HostFunction::CoCreateInstance), 1);
}

}  // namespace
}  // namespace tests
