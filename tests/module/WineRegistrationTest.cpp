// The built DLL under Wine, as an installer and an application meet it:
// regsvr32 registers and removes it, the registry is read back in this
// process's own view, and COM creates the handler as an aggregate.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/Platform.h"
#include "common/RegistryKey.h"
#include "tests/module/AggregatedCreation.h"
#include "tests/module/RegistrationRoundTrip.h"
#include "testsupport/WideName.h"
#include "testsupport/windows/harness/ComApartment.h"

namespace {

const wchar_t HANDLER_NAME_TEXT[] = L"Orvantek Macrovision Broadcast Handler";

// regsvr32's exit code when the registration function returned a failure.
constexpr DWORD REGSVR32_CALL_FAILED = 5;

// The DLL sits beside this program in the build's bin folder.
std::wstring DllPath()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring self(path, length);
    return self.substr(0, self.find_last_of(L'\\') + 1) + L"orvmvb.dll";
}

// regsvr32 of this program's own architecture (WoW64 redirects a 32-bit
// caller to the 32-bit one); its exit code.
DWORD RunRegsvr32(const std::wstring& options)
{
    std::wstring command = L"regsvr32.exe " + options + L" \"" + DllPath() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        ADD_FAILURE() << "regsvr32 could not be started: " << GetLastError();
        return ~DWORD{0};
    }
    DWORD exitCode = ~DWORD{0};
    if (WaitForSingleObject(process.hProcess, 120000) == WAIT_OBJECT_0) {
        GetExitCodeProcess(process.hProcess, &exitCode);
    } else {
        ADD_FAILURE() << "regsvr32 did not end";
        TerminateProcess(process.hProcess, 1);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return exitCode;
}

// The round trip through regsvr32 of this program's architecture, reading
// the registry back in this process's own view.
class Regsvr32Environment : public tests::RegistrationEnvironment {
public:
    bool Register() override { return Run(L"/s"); }
    bool Unregister() override { return Run(L"/s /u"); }
    std::wstring ServerPath() const override { return DllPath(); }
    std::vector<std::wstring> ValueNames(HKEY root, const std::wstring& path) const override
    {
        std::vector<std::wstring> names;
        orvantek::RegistryKey key;
        if (key.Open(root, path.c_str(), KEY_READ) != ERROR_SUCCESS) {
            return names;
        }
        for (DWORD index = 0;; ++index) {
            wchar_t name[256] = {};
            DWORD length = 256;
            if (RegEnumValueW(key.Get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
                break;
            }
            names.emplace_back(name, length);
        }
        return names;
    }

    DWORD lastExitCode = ~DWORD{0};

private:
    bool Run(const std::wstring& options)
    {
        lastExitCode = RunRegsvr32(options);
        return lastExitCode == 0;
    }
};

class WineRegistration : public ::testing::Test {
protected:
    void SetUp() override
    {
        apartment.emplace(COINIT_MULTITHREADED);
        ASSERT_HRESULT_SUCCEEDED(apartment->Result());
    }
    void TearDown() override
    {
        RunRegsvr32(L"/s /u");
        // Leaves the apartment only if it was entered.
        apartment.reset();
    }

private:
    std::optional<testsupport::windows::ComApartment> apartment;
};

TEST_F(WineRegistration, RegistersTheLayoutRepeatedlyAndRemovesIt)
{
    Regsvr32Environment regsvr32;
    tests::RunRegistrationRoundTrip(regsvr32);
    EXPECT_EQ(regsvr32.lastExitCode, REGSVR32_CALL_FAILED) << "the second removal: the registration function failed";
}

// DllCanUnloadNow of the DLL that COM loaded for the first creation.
HRESULT LoadedDllCanUnloadNow()
{
    HMODULE dll = GetModuleHandleW(DllPath().c_str());
    if (dll == nullptr) {
        ADD_FAILURE() << "COM did not load the registered file";
        return E_UNEXPECTED;
    }
    using CanUnloadNow = HRESULT(STDAPICALLTYPE*)();
    auto canUnloadNow = reinterpret_cast<CanUnloadNow>(reinterpret_cast<void*>(GetProcAddress(dll, "DllCanUnloadNow")));
    if (canUnloadNow == nullptr) {
        ADD_FAILURE() << "the DLL exports no DllCanUnloadNow";
        return E_UNEXPECTED;
    }
    return canUnloadNow();
}

TEST_F(WineRegistration, ComCreatesTheRegisteredHandlerAsAnAggregateOnly)
{
    ASSERT_EQ(RunRegsvr32(L"/s"), 0u);
    tests::RunAggregatedCreationThroughCom(&LoadedDllCanUnloadNow);
    CoFreeUnusedLibrariesEx(0, 0);
}

std::wstring VersionText(const std::vector<BYTE>& info, const wchar_t* name)
{
    void* text = nullptr;
    UINT length = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueW(info.data(), path.c_str(), &text, &length) || text == nullptr) {
        return L"<missing>";
    }
    return std::wstring(static_cast<const wchar_t*>(text));
}

TEST(WineModuleFile, CarriesTheVersionResourceOfTheBuild)
{
    const std::wstring path = DllPath();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));

    const std::wstring expectedVersion = testsupport::WideFromAscii(MVB_EXPECTED_VERSION);
    EXPECT_EQ(VersionText(info, L"CompanyName"), L"Orvantek");
    EXPECT_EQ(VersionText(info, L"FileDescription"), HANDLER_NAME_TEXT);
    EXPECT_EQ(VersionText(info, L"FileVersion"), expectedVersion);
    EXPECT_EQ(VersionText(info, L"ProductVersion"), expectedVersion);

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, static_cast<DWORD>(MAKELONG(MVB_EXPECTED_MINOR, MVB_EXPECTED_MAJOR)));
    EXPECT_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(MAKELONG(0, MVB_EXPECTED_PATCH)));
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
}

}  // namespace
