#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "RegistrationFixture.h"
#include "RegistryLayout.h"
#include "common/InterfaceHolder.h"
#include "common/MacrovisionBroadcast.h"
#include "module/ClassFactory.h"
#include "module/SelfRegistration.h"

namespace {

using namespace orvantek;
using namespace tests;
using hostplatform::CallCount;
using hostplatform::FailCall;
using hostplatform::HostFunction;
namespace registry = hostplatform::registry;

using Parts = std::set<std::string>;
const Parts CLASS_PARTS = {"class", "class.name", "server", "server.path", "server.model"};
const Parts HANDLER_PARTS = {"handler", "handler.name", "handler.iid"};
const Parts ALL_PARTS = {"class",        "class.name", "server",       "server.path",
                         "server.model", "handler",    "handler.name", "handler.iid"};

// The host runs as a 64-bit process unless a test says otherwise; the other
// architecture's classes are then in the 32-bit view.
constexpr REGSAM OTHER_VIEW = KEY_WOW64_32KEY;

constexpr HRESULT TEXT_DOES_NOT_FIT = static_cast<HRESULT>(0x8007007Au);
constexpr DWORD ERROR_OUT_OF_QUOTA = 1816;  // ERROR_NOT_ENOUGH_QUOTA

// Behaves as the handler's creation function does without an outer object.
// cppcheck-suppress constParameter ; the signature is the table's creation function type
NonDelegatingUnknown* CreateOnlyAggregated(IUnknown* outer, HRESULT* result)
{
    *result = outer == nullptr ? VFW_E_NEED_OWNER : E_NOTIMPL;
    return nullptr;
}

const FactoryTemplate HANDLER_ROW = {HANDLER_NAME.Get(), &GUID_MacrovisionBroadcast, &CreateOnlyAggregated, nullptr};
const FactoryTemplateTable HANDLER_TABLE = {&HANDLER_ROW, 1};

// COM's way into the module: the class factory of the handler's table.
HRESULT CreateThroughClassFactory(REFCLSID clsid, IUnknown* outer, REFIID riid, void** object)
{
    InterfaceHolder<IClassFactory> factory;
    const HRESULT found = GetClassObject(HANDLER_TABLE, clsid, IID_IClassFactory, factory.ReceiveVoid());
    return FAILED(found) ? found : factory->CreateInstance(outer, riid, object);
}

std::vector<std::string> g_setupLog;
SetupDouble* g_firstSetup = nullptr;
SetupDouble* g_secondSetup = nullptr;

HRESULT CreateFirstSetup(REFCLSID, IUnknown*, REFIID riid, void** object)
{
    return g_firstSetup->QueryInterface(riid, object);
}
HRESULT CreateSecondSetup(REFCLSID, IUnknown*, REFIID riid, void** object)
{
    return g_secondSetup->QueryInterface(riid, object);
}

class RegistrationTest : public RegistrationFixture {
protected:
    void SetUp() override
    {
        RegistrationFixture::SetUp();
        RouteComToTheModule();
        g_setupLog.clear();
        g_firstSetup = &firstSetup;
        g_secondSetup = &secondSetup;
    }

    static void RouteComToTheModule()
    {
        hostplatform::RegisterClass(GUID_MacrovisionBroadcast, &CreateThroughClassFactory);
    }

    static void ExpectValue(HKEY root, const std::u16string& path, const std::u16string& name, DWORD type,
                            const std::vector<BYTE>& data)
    {
        const auto value = registry::GetValue(root, path, name);
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(value->type, type);
        EXPECT_EQ(value->data, data);
    }

    SetupDouble firstSetup{"first", g_setupLog};
    SetupDouble secondSetup{"second", g_setupLog};
};

TEST_F(RegistrationTest, WritesTheClassAndTheInterfaceHandlerLayout)
{
    const std::u16string path = u"C:\\Program Files\\Orvantek\\orvmvb.dll";
    hostplatform::SetModuleFileName(path);

    ASSERT_EQ(RegisterServer(module, HANDLER_TABLE), S_OK);

    EXPECT_EQ(CallCount(HostFunction::CoCreateInstance), 1) << "VFW_E_NEED_OWNER from the factory counts as set up";
    EXPECT_EQ(registry::SubkeyNames(HKEY_CLASSES_ROOT, CLASS_KEY), std::vector<std::u16string>{u"InprocServer32"});
    EXPECT_EQ(registry::ValueNames(HKEY_CLASSES_ROOT, CLASS_KEY), std::vector<std::u16string>{u""});
    ExpectValue(HKEY_CLASSES_ROOT, CLASS_KEY, u"", REG_SZ, TextValueBytes(u"Orvantek Macrovision Broadcast Handler"));
    EXPECT_EQ(registry::ValueNames(HKEY_CLASSES_ROOT, SERVER_KEY),
              (std::vector<std::u16string>{u"", u"ThreadingModel"}));
    ExpectValue(HKEY_CLASSES_ROOT, SERVER_KEY, u"", REG_SZ, TextValueBytes(path));
    EXPECT_EQ(registry::LastRegSetValueByteCount(), 2 * path.size() + 2) << "the path's byte count";
    ExpectValue(HKEY_CLASSES_ROOT, SERVER_KEY, u"ThreadingModel", REG_SZ, TextValueBytes(u"Both"));
    EXPECT_EQ(registry::GetValue(HKEY_CLASSES_ROOT, SERVER_KEY, u"ThreadingModel")->data.size(), 10u);

    EXPECT_TRUE(registry::SubkeyNames(HKEY_LOCAL_MACHINE, HANDLER_KEY).empty());
    EXPECT_EQ(registry::ValueNames(HKEY_LOCAL_MACHINE, HANDLER_KEY), (std::vector<std::u16string>{u"", u"IID"}));
    ExpectValue(HKEY_LOCAL_MACHINE, HANDLER_KEY, u"", REG_SZ,
                TextValueBytes(u"Orvantek Macrovision Broadcast Handler"));
    EXPECT_EQ(registry::GetValue(HKEY_LOCAL_MACHINE, HANDLER_KEY, u"")->data.size(), 78u);
    ExpectValue(HKEY_LOCAL_MACHINE, HANDLER_KEY, u"IID", REG_BINARY,
                {0xDF, 0x16, 0x50, 0x09, 0xC6, 0xE8, 0x1E, 0x40, 0x90, 0x7F, 0x76, 0x77, 0x6B, 0xB7, 0x0A, 0xAD});
}

TEST_F(RegistrationTest, TheClassNameIsPassedWithTheWholeWorkBuffersByteCount)
{
    FailCall(HostFunction::RegCreateKeyW, 2, ERROR_ACCESS_DENIED);  // stop right after the name
    ASSERT_EQ(RegisterServer(module, HANDLER_TABLE), E_ACCESSDENIED);
    EXPECT_EQ(registry::LastRegSetValueByteCount(), 520u);
}

TEST_F(RegistrationTest, RegisteringAgainGivesTheSameLayout)
{
    ASSERT_EQ(RegisterServer(module, HANDLER_TABLE), S_OK);
    const auto classes = Dump(HKEY_CLASSES_ROOT, u"CLSID");
    const auto handlers = Dump(HKEY_LOCAL_MACHINE, MEDIA_INTERFACES_KEY);
    ASSERT_FALSE(classes.empty());

    ASSERT_EQ(RegisterServer(module, HANDLER_TABLE), S_OK);
    EXPECT_EQ(Dump(HKEY_CLASSES_ROOT, u"CLSID"), classes);
    EXPECT_EQ(Dump(HKEY_LOCAL_MACHINE, MEDIA_INTERFACES_KEY), handlers);
}

struct RegistrationFailure {
    const char* name;
    HostFunction function;
    int nth;
    DWORD error;
    HRESULT expected;
    Parts remaining;
};

TEST_F(RegistrationTest, EachFailingCallEndsRegistrationWithWhatWasWrittenBeforeIt)
{
    const Parts classKeyOnly = {"class"};
    const Parts namedClassKey = {"class", "class.name"};
    const Parts emptyServerKey = {"class", "class.name", "server"};
    const Parts serverWithoutModel = {"class", "class.name", "server", "server.path"};
    Parts handlerKeyOnly = CLASS_PARTS;
    handlerKeyOnly.insert("handler");
    Parts handlerWithName = handlerKeyOnly;
    handlerWithName.insert("handler.name");

    const RegistrationFailure cases[] = {
        {"module path", HostFunction::GetModuleFileNameW, 1, ERROR_ACCESS_DENIED, E_ACCESSDENIED, {}},
        {"module path without a last error",
         HostFunction::GetModuleFileNameW,
         1,
         0,
         static_cast<HRESULT>(0x80070000u),
         {}},
        {"class identifier text", HostFunction::StringFromGUID2, 1, 0, TEXT_DOES_NOT_FIT, {}},
        {"class key", HostFunction::RegCreateKeyW, 1, ERROR_ACCESS_DENIED, E_ACCESSDENIED, {}},
        {"class name", HostFunction::RegSetValueW, 1, ERROR_OUT_OF_QUOTA, static_cast<HRESULT>(0x80070718u),
         classKeyOnly},
        {"server key", HostFunction::RegCreateKeyW, 2, ERROR_ACCESS_DENIED, E_ACCESSDENIED, namedClassKey},
        {"server path", HostFunction::RegSetValueW, 2, ERROR_OUT_OF_QUOTA, static_cast<HRESULT>(0x80070718u),
         emptyServerKey},
        {"threading model", HostFunction::RegSetValueExW, 1, ERROR_OUT_OF_QUOTA, static_cast<HRESULT>(0x80070718u),
         serverWithoutModel},
        {"setup object, COM not initialised", HostFunction::CoCreateInstance, 1,
         static_cast<DWORD>(CO_E_NOTINITIALIZED), CO_E_NOTINITIALIZED, CLASS_PARTS},
        {"setup object without IAMovieSetup is no failure", HostFunction::CoCreateInstance, 1,
         static_cast<DWORD>(E_NOINTERFACE), S_OK, ALL_PARTS},
        {"handler identifier text", HostFunction::StringFromGUID2, 2, 0, TEXT_DOES_NOT_FIT, CLASS_PARTS},
        {"handler key", HostFunction::RegCreateKeyExW, 1, ERROR_ACCESS_DENIED, E_ACCESSDENIED, CLASS_PARTS},
        {"handler name", HostFunction::RegSetValueExW, 2, ERROR_OUT_OF_QUOTA, static_cast<HRESULT>(0x80070718u),
         handlerKeyOnly},
        {"handler IID", HostFunction::RegSetValueExW, 3, ERROR_OUT_OF_QUOTA, static_cast<HRESULT>(0x80070718u),
         handlerWithName},
    };
    for (const RegistrationFailure& c : cases) {
        SCOPED_TRACE(c.name);
        hostplatform::Reset();
        RouteComToTheModule();
        FailCall(c.function, c.nth, c.error);

        EXPECT_EQ(RegisterServer(module, HANDLER_TABLE), c.expected);
        EXPECT_EQ(LayoutParts(), c.remaining);
        ExpectNoKeyLeftOpen();
    }
}

struct ModulePathCase {
    const char* name;
    std::u16string path;
    HRESULT expected;
};

TEST_F(RegistrationTest, RegistersTheModulesWidePathOnlyWhenItFitsWhole)
{
    const std::u16string longest = u"C:\\" + Repeated(u'a', 252) + u".dll";  // 259 characters
    const std::u16string tooLong = u"C:\\" + Repeated(u'a', 253) + u".dll";  // 260: cut by a 260 buffer
    const ModulePathCase cases[] = {
        {"plain path", u"D:\\orvmvb.dll", S_OK},
        {"259 characters", longest, S_OK},
        {"260 characters", tooLong, TEXT_DOES_NOT_FIT},
        {"outside the ANSI code page", u"C:\\Программы\\orvmvb.dll", S_OK},
    };
    for (const ModulePathCase& c : cases) {
        SCOPED_TRACE(c.name);
        hostplatform::Reset();
        RouteComToTheModule();
        hostplatform::SetModuleFileName(c.path);

        EXPECT_EQ(RegisterServer(module, HANDLER_TABLE), c.expected);
        if (c.expected == S_OK) {
            ExpectValue(HKEY_CLASSES_ROOT, SERVER_KEY, u"", REG_SZ, TextValueBytes(c.path));
        } else {
            EXPECT_TRUE(registry::SubkeyNames(HKEY_CLASSES_ROOT, u"").empty()) << "nothing written";
            EXPECT_EQ(LayoutParts(), Parts{});
        }
    }
}

struct LongTextCase {
    const char* name;
    std::u16string displayName;
    std::u16string serverPath;
    std::u16string threadingModel;
    std::u16string serverType;
};

TEST_F(RegistrationTest, RegisterInprocServerRefusesATextLongerThanItsBufferBeforeWritingAnything)
{
    const std::u16string tooLong = Repeated(u'x', 260);
    const LongTextCase cases[] = {
        {"name", tooLong, u"C:\\a.dll", u"Both", u"InprocServer32"},
        {"server path", u"Name", tooLong, u"Both", u"InprocServer32"},
        {"threading model", u"Name", u"C:\\a.dll", tooLong, u"InprocServer32"},
        {"server type", u"Name", u"C:\\a.dll", u"Both", tooLong},
    };
    for (const LongTextCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RegisterInprocServer(GUID_MacrovisionBroadcast, c.displayName.c_str(), c.serverPath.c_str(),
                                       c.threadingModel.c_str(), c.serverType.c_str()),
                  TEXT_DOES_NOT_FIT);
        EXPECT_EQ(LayoutParts(), Parts{});
    }
    EXPECT_EQ(CallCount(HostFunction::RegCreateKeyW), 0);
}

TEST_F(RegistrationTest, RegisterInprocServerKeepsATextThatJustFits)
{
    const std::u16string longest = Repeated(u'n', 259);
    ASSERT_EQ(
        RegisterInprocServer(GUID_MacrovisionBroadcast, longest.c_str(), longest.c_str(), u"Both", u"InprocServer32"),
        S_OK);
    ExpectValue(HKEY_CLASSES_ROOT, CLASS_KEY, u"", REG_SZ, TextValueBytes(longest));
    ExpectValue(HKEY_CLASSES_ROOT, SERVER_KEY, u"", REG_SZ, TextValueBytes(longest));
}

struct SetupCase {
    const char* name;
    HRESULT unregisterResult;
    HRESULT registerResult;
    HRESULT expected;
    std::vector<std::string> calls;
    Parts remaining;
};

TEST_F(RegistrationTest, RunsTheSetupObjectOfARowWithACreationFunction)
{
    const SetupCase cases[] = {
        {"both steps succeed", S_OK, S_OK, S_OK, {"first:Unregister", "first:Register"}, ALL_PARTS},
        {"Unregister fails", E_FAIL, S_OK, E_FAIL, {"first:Unregister"}, CLASS_PARTS},
        {"Register fails", S_OK, E_ACCESSDENIED, E_ACCESSDENIED, {"first:Unregister", "first:Register"}, CLASS_PARTS},
    };
    for (const SetupCase& c : cases) {
        SCOPED_TRACE(c.name);
        hostplatform::Reset();
        hostplatform::RegisterClass(GUID_MacrovisionBroadcast, &CreateFirstSetup);
        g_setupLog.clear();
        firstSetup.unregisterResult = c.unregisterResult;
        firstSetup.registerResult = c.registerResult;

        EXPECT_EQ(RegisterServer(module, HANDLER_TABLE), c.expected);
        EXPECT_EQ(g_setupLog, c.calls);
        EXPECT_EQ(firstSetup.References(), 0) << "the setup interface was released";
        EXPECT_EQ(LayoutParts(), c.remaining);
    }
}

TEST_F(RegistrationTest, ATableWithoutRowsStillWritesAndRemovesTheInterfaceHandlerKey)
{
    const FactoryTemplateTable noRows = {nullptr, 0};
    ASSERT_EQ(RegisterServer(module, noRows), S_OK);
    EXPECT_EQ(LayoutParts(), HANDLER_PARTS);
    EXPECT_TRUE(registry::SubkeyNames(HKEY_CLASSES_ROOT, u"").empty());

    EXPECT_EQ(UnregisterServer(noRows, OTHER_VIEW), S_OK);
    EXPECT_EQ(LayoutParts(), Parts{});
    EXPECT_EQ(CallCount(HostFunction::RegCreateKeyW), 0);
    EXPECT_EQ(CallCount(HostFunction::RegOpenKeyExW), 1) << "only the other view's look for the handler's class";
    EXPECT_EQ(CallCount(HostFunction::CoCreateInstance), 0);
}

constexpr CLSID FIRST_CLASS = {0x3B2C3D4E, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x01}};
constexpr CLSID SECOND_CLASS = {0x3B2C3D4E, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x02}};
const std::u16string FIRST_CLASS_KEY = u"CLSID\\{3B2C3D4E-0001-4000-8000-000000000001}";
const std::u16string SECOND_CLASS_KEY = u"CLSID\\{3B2C3D4E-0001-4000-8000-000000000002}";

TEST_F(RegistrationTest, ARowWithoutACreationFunctionGoesThroughItsClassKeyAlone)
{
    const FactoryTemplate row = {HANDLER_NAME.Get(), &FIRST_CLASS, nullptr, nullptr};
    ASSERT_EQ(RegisterServer(module, {&row, 1}), S_OK);
    EXPECT_EQ(LayoutParts(FIRST_CLASS_KEY), ALL_PARTS);

    ASSERT_EQ(UnregisterServer({&row, 1}, OTHER_VIEW), S_OK);
    EXPECT_EQ(LayoutParts(FIRST_CLASS_KEY), Parts{});
    EXPECT_EQ(CallCount(HostFunction::CoCreateInstance), 0);
}

TEST_F(RegistrationTest, AFailingRowLeavesTheRowsBeforeItRegistered)
{
    const FactoryTemplate rows[] = {{HANDLER_NAME.Get(), &FIRST_CLASS, nullptr, nullptr},
                                    {HANDLER_NAME.Get(), &SECOND_CLASS, nullptr, nullptr}};
    FailCall(HostFunction::RegCreateKeyW, 3, ERROR_ACCESS_DENIED);  // the second row's class key

    EXPECT_EQ(RegisterServer(module, {rows, 2}), E_ACCESSDENIED);
    EXPECT_EQ(LayoutParts(FIRST_CLASS_KEY), CLASS_PARTS);
    EXPECT_EQ(LayoutParts(SECOND_CLASS_KEY), Parts{});
}

struct TwoRowRemovalCase {
    const char* name;
    HRESULT firstUnregister;
    HRESULT secondUnregister;
    std::vector<std::string> calls;
    bool firstStays;
    bool secondStays;
};

TEST_F(RegistrationTest, RemovalGoesFromTheLastRowAndStopsAtAFailedSetupStep)
{
    const FactoryTemplate rows[] = {{HANDLER_NAME.Get(), &FIRST_CLASS, &CreateOnlyAggregated, nullptr},
                                    {HANDLER_NAME.Get(), &SECOND_CLASS, &CreateOnlyAggregated, nullptr}};
    const TwoRowRemovalCase cases[] = {
        {"both removed", S_OK, S_OK, {"second:Unregister", "first:Unregister"}, false, false},
        {"last row fails", S_OK, E_FAIL, {"second:Unregister"}, true, true},
        {"first row fails", E_FAIL, S_OK, {"second:Unregister", "first:Unregister"}, true, false},
    };
    for (const TwoRowRemovalCase& c : cases) {
        SCOPED_TRACE(c.name);
        hostplatform::Reset();
        hostplatform::RegisterClass(FIRST_CLASS, &CreateFirstSetup);
        hostplatform::RegisterClass(SECOND_CLASS, &CreateSecondSetup);
        ASSERT_EQ(RegisterServer(module, {rows, 2}), S_OK);
        g_setupLog.clear();
        firstSetup.unregisterResult = c.firstUnregister;
        secondSetup.unregisterResult = c.secondUnregister;

        EXPECT_EQ(UnregisterServer({rows, 2}, OTHER_VIEW), S_OK) << "only the handler key's removal is reported";
        EXPECT_EQ(g_setupLog, c.calls);
        EXPECT_EQ(LayoutParts(FIRST_CLASS_KEY), c.firstStays ? CLASS_PARTS : Parts{});
        EXPECT_EQ(LayoutParts(SECOND_CLASS_KEY), c.secondStays ? CLASS_PARTS : Parts{});
        EXPECT_EQ(firstSetup.References() + secondSetup.References(), 0);
        firstSetup.unregisterResult = S_OK;
        secondSetup.unregisterResult = S_OK;
    }
}

struct RemovalCase {
    const char* name;
    std::function<void()> arrange;
    HRESULT expected;
    Parts remaining;
};

TEST_F(RegistrationTest, RemovalReportsOnlyTheInterfaceHandlerKey)
{
    const RemovalCase cases[] = {
        {"everything goes", [] {}, S_OK, {}},
        {"COM not initialised", [] { hostplatform::SetComInitialized(false); }, S_OK, CLASS_PARTS},
        {"setup object fails otherwise",
         [] { FailCall(HostFunction::CoCreateInstance, 1, static_cast<DWORD>(E_OUTOFMEMORY)); }, S_OK, CLASS_PARTS},
        {"setup Unregister fails",
         [] {
             hostplatform::RegisterClass(GUID_MacrovisionBroadcast, &CreateFirstSetup);
             g_firstSetup->unregisterResult = E_FAIL;
         },
         S_OK, CLASS_PARTS},
        {"class key cannot be opened", [] { FailCall(HostFunction::RegOpenKeyExW, 1, ERROR_ACCESS_DENIED); }, S_OK,
         CLASS_PARTS},
        {"media-interfaces key cannot be opened",
         [] { FailCall(HostFunction::RegCreateKeyExW, 1, ERROR_ACCESS_DENIED); }, E_ACCESSDENIED, HANDLER_PARTS},
        {"handler key cannot be removed", [] { registry::ProtectKey(HKEY_LOCAL_MACHINE, HANDLER_KEY); }, E_ACCESSDENIED,
         HANDLER_PARTS},
        {"handler identifier text", [] { FailCall(HostFunction::StringFromGUID2, 2, 0); }, TEXT_DOES_NOT_FIT,
         HANDLER_PARTS},
    };
    for (const RemovalCase& c : cases) {
        SCOPED_TRACE(c.name);
        hostplatform::Reset();
        RouteComToTheModule();
        ASSERT_EQ(RegisterServer(module, HANDLER_TABLE), S_OK);
        firstSetup.unregisterResult = S_OK;
        c.arrange();

        EXPECT_EQ(UnregisterServer(HANDLER_TABLE, OTHER_VIEW), c.expected);
        EXPECT_EQ(LayoutParts(), c.remaining);
        EXPECT_TRUE(registry::KeyExists(HKEY_LOCAL_MACHINE, MEDIA_INTERFACES_KEY));
        EXPECT_EQ(firstSetup.References(), 0);
        ExpectNoKeyLeftOpen();
    }
}

TEST_F(RegistrationTest, RemovalWithNothingRegisteredReportsTheMissingHandlerKey)
{
    // No class registered with COM either: the setup step fails and is not reported.
    hostplatform::Reset();
    EXPECT_EQ(UnregisterServer(HANDLER_TABLE, OTHER_VIEW), static_cast<HRESULT>(0x80070002u));
    EXPECT_EQ(CallCount(HostFunction::CoCreateInstance), 1);
    EXPECT_TRUE(registry::KeyExists(HKEY_LOCAL_MACHINE, MEDIA_INTERFACES_KEY)) << "created when absent";
    EXPECT_EQ(LayoutParts(), Parts{});
}

const std::u16string CLASS_KEY_32 = u"Wow6432Node\\" + CLASS_KEY;

// Registers the handler's table as the 64-bit and the 32-bit module would, one after the other.
void RegisterBothArchitectures(HMODULE module)
{
    registry::SetProcessIs32Bit(false);
    ASSERT_EQ(RegisterServer(module, HANDLER_TABLE), S_OK);
    registry::SetProcessIs32Bit(true);
    ASSERT_EQ(RegisterServer(module, HANDLER_TABLE), S_OK);
    ASSERT_EQ(LayoutParts(CLASS_KEY), ALL_PARTS);
    ASSERT_EQ(LayoutParts(CLASS_KEY_32), ALL_PARTS);
}

struct Architecture {
    const char* name;
    bool is32Bit;
    REGSAM otherView;
    const std::u16string* classKey;
};
const Architecture X64 = {"x64", false, KEY_WOW64_32KEY, &CLASS_KEY};
const Architecture X86 = {"x86", true, KEY_WOW64_64KEY, &CLASS_KEY_32};

HRESULT UnregisterAs(const Architecture& architecture)
{
    registry::SetProcessIs32Bit(architecture.is32Bit);
    return UnregisterServer(HANDLER_TABLE, architecture.otherView);
}

TEST_F(RegistrationTest, TheSharedHandlerKeyStaysUntilTheLastArchitectureIsUnregistered)
{
    const std::pair<Architecture, Architecture> orders[] = {{X64, X86}, {X86, X64}};
    for (const auto& [first, last] : orders) {
        SCOPED_TRACE(std::string(first.name) + " first");
        hostplatform::Reset();
        RouteComToTheModule();
        RegisterBothArchitectures(module);

        EXPECT_EQ(UnregisterAs(first), S_OK);
        EXPECT_EQ(LayoutParts(*first.classKey), HANDLER_PARTS) << "only its own class went";
        EXPECT_EQ(LayoutParts(*last.classKey), ALL_PARTS) << "the other architecture keeps everything it needs";

        EXPECT_EQ(UnregisterAs(last), S_OK);
        EXPECT_EQ(LayoutParts(CLASS_KEY), Parts{});
        EXPECT_EQ(LayoutParts(CLASS_KEY_32), Parts{});
        EXPECT_TRUE(registry::KeyExists(HKEY_LOCAL_MACHINE, MEDIA_INTERFACES_KEY));

        EXPECT_EQ(UnregisterAs(first), static_cast<HRESULT>(0x80070002u)) << "nothing registered";
        ExpectNoKeyLeftOpen();
    }
}

TEST_F(RegistrationTest, WithOneViewRemovalGoesAsBefore)
{
    // 32-bit Windows: the module's own view is the only one, so a class key
    // that outlives its removal does not keep the handler key.
    registry::SetProcessIs32Bit(true);
    ASSERT_EQ(RegisterServer(module, HANDLER_TABLE), S_OK);
    hostplatform::SetComInitialized(false);
    EXPECT_EQ(UnregisterServer(HANDLER_TABLE, 0), S_OK);
    EXPECT_EQ(LayoutParts(CLASS_KEY_32), CLASS_PARTS);
    EXPECT_EQ(CallCount(HostFunction::RegOpenKeyExW), 0) << "no other view is looked at";
    EXPECT_EQ(UnregisterServer(HANDLER_TABLE, 0), static_cast<HRESULT>(0x80070002u));
}

TEST_F(RegistrationTest, AClassKeyWithoutItsServerKeyInTheOtherViewDoesNotKeepTheHandlerKey)
{
    // No InprocServer32, nothing COM could load: the last architecture is gone.
    RegisterBothArchitectures(module);
    ASSERT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, SERVER_KEY.c_str()), static_cast<LONG>(ERROR_SUCCESS));  // 32-bit view
    EXPECT_EQ(UnregisterAs(X64), S_OK);
    EXPECT_FALSE(registry::KeyExists(HKEY_LOCAL_MACHINE, HANDLER_KEY));
    EXPECT_EQ(LayoutParts(CLASS_KEY_32), (Parts{"class", "class.name"})) << "the other view is not touched";
}

// Each registry call of a removal failing in turn, with the other
// architecture still registered or not. The other architecture is never left
// without the handler key; a removal that could not read the other view
// keeps the key and reports why.
TEST_F(RegistrationTest, EachFailingRegistryCallOfARemovalKeepsTheKeyTheOtherArchitectureNeeds)
{
    const HostFunction functions[] = {HostFunction::RegOpenKeyExW, HostFunction::RegEnumKeyExW,
                                      HostFunction::RegDeleteKeyW, HostFunction::RegCreateKeyExW};
    for (const bool otherRegistered : {true, false}) {
        for (const Architecture& self : {X64, X86}) {
            const Architecture& other = self.is32Bit ? X64 : X86;
            auto arrange = [&] {
                hostplatform::Reset();
                RouteComToTheModule();
                RegisterBothArchitectures(module);
                if (!otherRegistered) {
                    ASSERT_EQ(UnregisterAs(other), S_OK);
                }
                registry::SetProcessIs32Bit(self.is32Bit);
            };
            arrange();
            std::map<HostFunction, int> calls;
            const int opensBefore = CallCount(HostFunction::RegOpenKeyExW);
            {
                std::map<HostFunction, int> before;
                for (HostFunction f : functions) {
                    before[f] = CallCount(f);
                }
                ASSERT_EQ(UnregisterAs(self), S_OK);
                for (HostFunction f : functions) {
                    calls[f] = CallCount(f) - before[f];
                }
            }
            ASSERT_GT(CallCount(HostFunction::RegOpenKeyExW), opensBefore);
            for (HostFunction function : functions) {
                for (int nth = 1; nth <= calls[function]; ++nth) {
                    SCOPED_TRACE(std::string(self.name) + (otherRegistered ? ", other registered" : ", last") +
                                 ", call " + std::to_string(nth) + " of function " +
                                 std::to_string(static_cast<int>(function)) + " fails");
                    arrange();
                    FailCall(function, nth, ERROR_ACCESS_DENIED);
                    const HRESULT result = UnregisterAs(self);
                    const bool handlerKept = registry::KeyExists(HKEY_LOCAL_MACHINE, HANDLER_KEY);
                    // The look at the other view is the removal's last open.
                    const bool otherViewUnread = function == HostFunction::RegOpenKeyExW && nth == calls[function];
                    if (otherRegistered) {
                        EXPECT_TRUE(handlerKept);
                        EXPECT_EQ(LayoutParts(*other.classKey), ALL_PARTS);
                        EXPECT_EQ(result, otherViewUnread ? E_ACCESSDENIED : S_OK);
                    } else if (otherViewUnread) {
                        EXPECT_EQ(result, E_ACCESSDENIED) << "cannot tell whether the key is still needed";
                        EXPECT_TRUE(handlerKept);
                    } else if (function == HostFunction::RegCreateKeyExW || function == HostFunction::RegDeleteKeyW) {
                        // The media-interfaces key or the handler key itself; a
                        // failed delete inside the class tree is ignored.
                        EXPECT_TRUE(result == S_OK || result == E_ACCESSDENIED) << std::hex << result;
                        EXPECT_EQ(handlerKept, result == E_ACCESSDENIED);
                    } else {
                        EXPECT_EQ(result, S_OK);
                        EXPECT_FALSE(handlerKept);
                    }
                    ExpectNoKeyLeftOpen();
                }
            }
        }
    }
}

}  // namespace
