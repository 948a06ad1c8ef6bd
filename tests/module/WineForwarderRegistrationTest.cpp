// Registration reached through an orvmvb.dll beside the DLL, as on ARM64
// Windows, where System32's orvmvb.dll is the ARM64X forwarder and each view
// sends its process to the DLL of that process's architecture. Under Wine no
// ARM64X file loads into this process, so a forwarder of this architecture
// plays the view this process would see; the registered path must be the
// forwarder's, and only when every export of it lands in the DLL.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/MacrovisionBroadcast.h"
#include "common/Platform.h"
#include "testsupport/windows/harness/ComApartment.h"
#include "testsupport/windows/harness/LoadedServer.h"

namespace {

using RegistrationExport = HRESULT(STDAPICALLTYPE*)();

std::wstring CaseFolder(const wchar_t* name)
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring self(path, length);
    return self.substr(0, self.find_last_of(L'\\') + 1) + L"forwarder-cases\\" + name + L"\\";
}

// A module loaded for one test, freed at its end.
class Library {
public:
    explicit Library(const std::wstring& path) : module(LoadLibraryW(path.c_str())) {}
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    ~Library()
    {
        if (module != nullptr) {
            FreeLibrary(module);
        }
    }
    HMODULE Get() const { return module; }
    RegistrationExport Export(const char* name) const
    {
        return reinterpret_cast<RegistrationExport>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    }

private:
    HMODULE module;
};

struct ForwarderCase {
    const wchar_t* folder;
    // Whether the orvmvb.dll beside it is loaded, as regsvr32 or an installer
    // has it loaded when it is the file they were given.
    bool besideLoaded;
    // The file whose DllRegisterServer the installer calls.
    const wchar_t* calledFile;
    // What InprocServer32 must name afterwards.
    const wchar_t* registeredFile;
    const char* why;
};

const ForwarderCase CASES[] = {
    {L"forwarding", true, L"orvmvb.dll", L"orvmvb.dll",
     "reached through the forwarder beside it: the forwarder is registered, which every view of it serves"},
    {L"forwarding", false, MVB_PACKAGE_DLL_NAME, MVB_PACKAGE_DLL_NAME,
     "called directly, with the forwarder not loaded: its own file, as before"},
    {L"not-forwarding", true, MVB_PACKAGE_DLL_NAME, MVB_PACKAGE_DLL_NAME,
     "an orvmvb.dll beside it with exports of its own is loaded: never registered in its place"},
    {L"forwarding-elsewhere", true, MVB_PACKAGE_DLL_NAME, MVB_PACKAGE_DLL_NAME,
     "an orvmvb.dll beside it forwards to another copy: not this DLL's forwarder"},
};

class WineForwarderRegistration : public ::testing::TestWithParam<ForwarderCase> {
protected:
    void SetUp() override { ASSERT_HRESULT_SUCCEEDED(apartment.Result()); }

private:
    testsupport::windows::ComApartment apartment{COINIT_MULTITHREADED};
};

TEST_P(WineForwarderRegistration, RegistersTheForwarderOnlyWhenItLeadsHere)
{
    const ForwarderCase& item = GetParam();
    const std::wstring folder = CaseFolder(item.folder);
    // In System32 the loader finds a forward target beside its forwarder;
    // Wine 8 looks for one only among the loaded modules and in its own
    // search path, which has not this folder: the targets are loaded first.
    const Library target(folder + MVB_PACKAGE_DLL_NAME);
    ASSERT_NE(target.Get(), nullptr);
    const Library otherTarget(folder + L"orvmvb_other.dll");
    std::optional<Library> beside;
    if (item.besideLoaded) {
        beside.emplace(folder + L"orvmvb.dll");
        ASSERT_NE(beside->Get(), nullptr) << "the case's orvmvb.dll does not load: " << GetLastError();
    }
    const Library called(folder + item.calledFile);
    ASSERT_NE(called.Get(), nullptr);
    const RegistrationExport registerServer = called.Export("DllRegisterServer");
    const RegistrationExport unregisterServer = called.Export("DllUnregisterServer");
    ASSERT_NE(registerServer, nullptr);
    ASSERT_NE(unregisterServer, nullptr);

    ASSERT_EQ(registerServer(), S_OK) << item.why;
    const testsupport::windows::LoadedServer registered(orvantek::GUID_MacrovisionBroadcast);
    EXPECT_EQ(registered.PathResult(), S_OK);
    EXPECT_EQ(registered.Path(), folder + item.registeredFile) << item.why;

    EXPECT_EQ(unregisterServer(), S_OK);
    const testsupport::windows::LoadedServer removed(orvantek::GUID_MacrovisionBroadcast);
    EXPECT_TRUE(removed.Path().empty()) << "the class is registered after its removal";
    // Registration's setup step had COM load the registered file; Wine's
    // forwarder holds no reference on a target that was loaded before it, so
    // COM gives the file back while the target is still here.
    CoFreeUnusedLibrariesEx(0, 0);
}

INSTANTIATE_TEST_SUITE_P(Wine, WineForwarderRegistration, ::testing::ValuesIn(CASES));

}  // namespace
