// The exports over the module's own table and the real handler: what COM and
// a registration tool see of the module.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "RegistrationFixture.h"
#include "RegistryLayout.h"
#include "common/CountedObject.h"
#include "common/InterfaceHolder.h"
#include "common/MacrovisionBroadcast.h"
#include "module/ClassFactory.h"
#include "module/ModuleExports.h"
#include "tests/module/AggregatedCreation.h"
#include "tests/module/RegistrationRoundTrip.h"
#include "testsupport/doubles/AggregatingOuter.h"

namespace {

using namespace orvantek;
using hostplatform::CallCount;
using hostplatform::HostFunction;
using tests::LayoutParts;
using tests::RegistrationFixture;

constexpr IID SOME_OTHER_INTERFACE = {0x5A5A5A5A, 0x0002, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x03}};

// How COM reaches an in-process server: its DllGetClassObject, then the factory.
HRESULT CreateThroughDllGetClassObject(REFCLSID clsid, IUnknown* outer, REFIID riid, void** object)
{
    InterfaceHolder<IClassFactory> factory;
    const HRESULT found = DllGetClassObject(clsid, IID_IClassFactory, factory.ReceiveVoid());
    return FAILED(found) ? found : factory->CreateInstance(outer, riid, object);
}

class ModuleExportsTest : public RegistrationFixture {
protected:
    void SetUp() override
    {
        RegistrationFixture::SetUp();
        ASSERT_EQ(g_activeObjectCount, 0) << "an earlier test left an object alive";
        ASSERT_EQ(g_serverLockCount, 0);
        hostplatform::RegisterClass(GUID_MacrovisionBroadcast, &CreateThroughDllGetClassObject);
    }
};

TEST_F(ModuleExportsTest, DllMainAnswersTrueForEveryReasonAndKeepsTheHandleOfAttach)
{
    auto* const handle = reinterpret_cast<HINSTANCE>(static_cast<ULONG_PTR>(0x7A000000u));
    EXPECT_EQ(DllMain(handle, DLL_PROCESS_ATTACH, nullptr), TRUE);
    EXPECT_EQ(g_moduleInstance, handle);
    for (DWORD reason : {DLL_THREAD_ATTACH, DLL_THREAD_DETACH, DLL_PROCESS_DETACH, DWORD{77}}) {
        EXPECT_EQ(DllMain(nullptr, reason, nullptr), TRUE) << "reason " << reason;
    }
    EXPECT_EQ(g_moduleInstance, handle) << "only attach sets it";
}

TEST_F(ModuleExportsTest, DllCanUnloadNowWaitsForEveryFactoryAndLock)
{
    EXPECT_EQ(DllCanUnloadNow(), S_OK) << "nothing made yet";

    void* first = nullptr;
    void* second = nullptr;
    ASSERT_EQ(DllGetClassObject(GUID_MacrovisionBroadcast, IID_IClassFactory, &first), S_OK);
    ASSERT_EQ(DllGetClassObject(GUID_MacrovisionBroadcast, IID_IUnknown, &second), S_OK);
    EXPECT_NE(first, second);
    EXPECT_EQ(g_activeObjectCount, 2);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    static_cast<IClassFactory*>(first)->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);

    auto* factory = static_cast<IClassFactory*>(second);
    factory->LockServer(TRUE);
    factory->Release();
    EXPECT_EQ(g_activeObjectCount, 0);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE) << "a lock without any object";

    // A lock count driven below zero holds no lock.
    InterfaceHolder<IClassFactory> unlocker;
    ASSERT_EQ(DllGetClassObject(GUID_MacrovisionBroadcast, IID_IClassFactory, unlocker.ReceiveVoid()), S_OK);
    EXPECT_EQ(unlocker->LockServer(FALSE), S_OK);
    EXPECT_EQ(unlocker->LockServer(FALSE), S_OK);
    unlocker.Reset();
    EXPECT_EQ(g_serverLockCount, -1);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);

    ASSERT_EQ(DllGetClassObject(GUID_MacrovisionBroadcast, IID_IClassFactory, unlocker.ReceiveVoid()), S_OK);
    unlocker->LockServer(TRUE);
}

TEST_F(ModuleExportsTest, DllGetClassObjectKnowsTheHandlerClassOnly)
{
    void* object = &object;
    EXPECT_EQ(DllGetClassObject(SOME_OTHER_INTERFACE, SOME_OTHER_INTERFACE, &object), E_NOINTERFACE);
    EXPECT_EQ(DllGetClassObject(SOME_OTHER_INTERFACE, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, &object) << "not written";
    EXPECT_EQ(g_factoryTemplateCount, 1);
    EXPECT_EQ(std::u16string(g_factoryTemplates[0].displayName), u"Orvantek Macrovision Broadcast Handler");
    EXPECT_EQ(g_factoryTemplates[0].initRoutine, nullptr);
}

TEST_F(ModuleExportsTest, TheHandlerIsMadeOnlyAsTheInnerObjectOfAnAggregate)
{
    InterfaceHolder<IClassFactory> factory;
    ASSERT_EQ(DllGetClassObject(GUID_MacrovisionBroadcast, IID_IClassFactory, factory.ReceiveVoid()), S_OK);
    testsupport::AggregatingOuter outer;
    void* object = &object;

    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, &object), VFW_E_NEED_OWNER);
    EXPECT_EQ(factory->CreateInstance(outer.Unknown(), GUID_MacrovisionBroadcast, &object), E_NOINTERFACE);
    outer.refuseAllQueries = true;
    EXPECT_EQ(factory->CreateInstance(outer.Unknown(), IID_IUnknown, &object), E_OUTOFMEMORY)
        << "an outer object without IKsPropertySet";
    EXPECT_EQ(object, &object);
    EXPECT_EQ(g_activeObjectCount, 1) << "only the factory";
    EXPECT_EQ(outer.References(), 0);
}

TEST_F(ModuleExportsTest, CoCreateInstanceMakesAnAggregatedHandlerThroughTheExports)
{
    tests::RunAggregatedCreationThroughCom(
        [] { return DllCanUnloadNow(); },
        [] { EXPECT_EQ(g_activeObjectCount, 1) << "the handler; the factory is gone"; });
    EXPECT_EQ(g_activeObjectCount, 0);
}

// The round trip straight through the exports, over the host's registry.
class ExportsEnvironment : public tests::RegistrationEnvironment {
public:
    explicit ExportsEnvironment(std::u16string path) : serverPath(std::move(path)) {}

    bool Register() override
    {
        const int queriesBefore = CallCount(HostFunction::CoCreateInstance);
        lastResult = DllRegisterServer();
        setupQueries.push_back(CallCount(HostFunction::CoCreateInstance) - queriesBefore);
        return SUCCEEDED(lastResult);
    }
    bool Unregister() override
    {
        lastResult = DllUnregisterServer();
        return SUCCEEDED(lastResult);
    }
    std::u16string ServerPath() const override { return serverPath; }
    std::vector<std::u16string> ValueNames(HKEY root, const std::u16string& path) const override
    {
        return hostplatform::registry::ValueNames(root, path);
    }

    HRESULT lastResult = E_UNEXPECTED;
    // CoCreateInstance calls of each registration, asking for the handler's setup object.
    std::vector<int> setupQueries;

private:
    std::u16string serverPath;
};

TEST_F(ModuleExportsTest, RegistrationRoundTripOverTheModulesTable)
{
    const std::u16string path = u"C:\\Windows\\System32\\orvmvb.dll";
    hostplatform::SetModuleFileName(path);
    DllMain(reinterpret_cast<HINSTANCE>(static_cast<ULONG_PTR>(0x7B000000u)), DLL_PROCESS_ATTACH, nullptr);

    ExportsEnvironment exports(path);
    tests::RunRegistrationRoundTrip(exports);
    EXPECT_EQ(exports.lastResult, static_cast<HRESULT>(0x80070002u)) << "the second removal: nothing left to remove";
    EXPECT_EQ(exports.setupQueries, (std::vector<int>{1, 1})) << "the handler's factory refused: no owner";
}

TEST_F(ModuleExportsTest, UnregisteringKeepsTheHandlerKeyForTheOtherArchitecture)
{
    // This build is the 64-bit module; the 32-bit one registered itself as well.
    hostplatform::SetModuleFileName(u"C:\\Windows\\SysWOW64\\orvmvb.dll");
    DllMain(reinterpret_cast<HINSTANCE>(static_cast<ULONG_PTR>(0x7B000000u)), DLL_PROCESS_ATTACH, nullptr);
    hostplatform::registry::SetProcessIs32Bit(true);
    ASSERT_EQ(DllRegisterServer(), S_OK);
    hostplatform::registry::SetProcessIs32Bit(false);
    ASSERT_EQ(DllRegisterServer(), S_OK);

    EXPECT_EQ(DllUnregisterServer(), S_OK);
    EXPECT_EQ(LayoutParts(), (std::set<std::string>{"handler", "handler.name", "handler.iid"}));
    EXPECT_EQ(LayoutParts(u"Wow6432Node\\" + tests::CLASS_KEY).size(), 8u) << "the 32-bit class is whole";
}

// Registration creates the module's own class for its setup object, so it
// reaches the handler's creation without an outer object, and needs COM.
TEST_F(ModuleExportsTest, RegistrationCreatesTheHandlerClassAndNeedsComOnItsThread)
{
    struct ComCase {
        const char* name;
        bool comInitialized;
        HRESULT expected;
        std::set<std::string> parts;
        std::vector<std::string> debugLines;
    };
    const std::set<std::string> classParts = {"class", "class.name", "server", "server.path", "server.model"};
    std::set<std::string> allParts = classParts;
    allParts.insert({"handler", "handler.name", "handler.iid"});
    const ComCase cases[] = {
        {"with COM", true, S_OK, allParts, {"No outer unknown object passed to interface handler!\n"}},
        {"without COM: the class keys are written, the handler key is not", false, CO_E_NOTINITIALIZED, classParts, {}},
    };
    for (const ComCase& c : cases) {
        SCOPED_TRACE(c.name);
        hostplatform::Reset();
        hostplatform::RegisterClass(GUID_MacrovisionBroadcast, &CreateThroughDllGetClassObject);
        hostplatform::SetComInitialized(c.comInitialized);

        EXPECT_EQ(DllRegisterServer(), c.expected);

        EXPECT_EQ(CallCount(HostFunction::CoCreateInstance), 1);
        EXPECT_EQ(LayoutParts(), c.parts);
        EXPECT_EQ(hostplatform::DebugOutput(), c.debugLines);
        EXPECT_EQ(g_activeObjectCount, 0);
        EXPECT_EQ(g_serverLockCount, 0);
    }
}

}  // namespace
