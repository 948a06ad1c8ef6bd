// mvbcheck --live as support runs it on a customer's machine: the built DLL
// and the test-only capture device server registered in this program's own
// prefix, scripted devices in the video input category, and mvbcheck of this
// architecture run as a program of its own. Each case lays out the devices
// and the registry, then reads mvbcheck's exit code and lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "common/Platform.h"
#include "common/RegistryKey.h"
#include "testsupport/OwnedHandle.h"
#include "testsupport/windows/doubles/KsIdentifiers.h"
#include "testsupport/windows/doubles/RegisteredCaptureDevice.h"
#include "testsupport/windows/harness/ComApartment.h"
#include "testsupport/windows/harness/SelfRegisteredServer.h"

namespace {

using testsupport::OwnedHandle;
using testsupport::windows::DRIVER_RESCAN_FLAG;
using testsupport::windows::DRIVER_STATE_SET;
using testsupport::windows::RegisteredCaptureDevice;
using testsupport::windows::ScriptedDevice;
using testsupport::windows::SelfRegisteredServer;

const std::wstring GUID_TEXT = L"{095016DF-E8C6-401E-907F-76776BB70AAD}";
const std::wstring HANDLER_KEY = L"System\\CurrentControlSet\\Control\\MediaInterfaces\\" + GUID_TEXT;
const std::wstring CLASS_KEY = L"CLSID\\" + GUID_TEXT;
// Pointer size tells which registry view this program uses; mvbcheck of the same architecture is
// expected to name the same one.
const std::wstring OWN_VIEW = sizeof(void*) == 8 ? L"64-bit" : L"32-bit";

// The exit code starts with all bits set, so a run that never started cannot match the 0 or 1 a
// case expects.
struct MvbcheckRun {
    DWORD exitCode = ~DWORD{0};
    std::vector<std::wstring> lines;
};

// mvbcheck of this architecture, beside this program, with its output.
MvbcheckRun RunMvbcheck(const std::wstring& arguments)
{
    MvbcheckRun run;
    // TRUE makes both pipe ends inheritable, which the child needs in order to write to its end.
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherited, 0)) {
        ADD_FAILURE() << "no pipe: " << GetLastError();
        return run;
    }
    const OwnedHandle reader(readEnd);
    OwnedHandle writer(writeEnd);
    // Takes the read end back out of inheritance, so the child receives only the write end.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    // The quotes keep a program path with spaces in one piece. The string is a local, non-const
    // one because CreateProcessW may modify the command line buffer it is given.
    std::wstring command = L"\"" + testsupport::windows::FileBesideProgram(L"mvbcheck.exe") + L"\" " + arguments;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        ADD_FAILURE() << "mvbcheck could not be started: " << GetLastError();
        return run;
    }
    const OwnedHandle processHandle(process.hProcess);
    const OwnedHandle threadHandle(process.hThread);
    {
        // Moving the handle into this short scope closes our copy of the write end. While this
        // process still held it, the pipe would never report its end and the read loop below would
        // not finish.
        const OwnedHandle closeOurWriteEnd(std::move(writer));
    }

    std::string output;
    char buffer[4096];
    DWORD got = 0;
    // The pipe is drained before waiting for the process: a child that filled the pipe would block
    // on its write and never exit. ReadFile fails once the last write end is closed, which ends
    // the loop.
    while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        output.append(buffer, got);
    }
    if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "mvbcheck did not end";
        TerminateProcess(process.hProcess, 1);
    }
    GetExitCodeProcess(process.hProcess, &run.exitCode);

    // Splits on line feeds and drops carriage returns, so "a\r\nb" gives "a" and "b". The cast
    // through unsigned char keeps bytes from 0x80 up from being sign-extended: 0xE9 becomes
    // 0x00E9.
    std::wstring line;
    for (const char c : output) {
        if (c == '\n') {
            run.lines.push_back(line);
            line.clear();
        } else if (c != '\r') {
            line.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
        }
    }
    // Keeps a last line that has no line feed after it.
    if (!line.empty()) {
        run.lines.push_back(line);
    }
    return run;
}

// The registry damage done after registration and before mvbcheck runs; one value per key whose
// absence mvbcheck must report.
enum class Breakage { None, HandlerKeyDeleted, ClassKeyDeleted };

// The system's video renderer served, for one scope, by the capture server's
// renderer, which takes the copy-protection level: a machine whose default
// renderer enforces it. (Wine's own needs a display and takes no level.)
class DefaultRendererReplaced {
public:
    // A constructor cannot return a result, so each failure leaves replaced false. Callers ask
    // Replaced(), and the destructor then leaves the registry alone.
    DefaultRendererReplaced()
    {
        if (key.Open(HKEY_CLASSES_ROOT, SERVER_KEY.c_str(), KEY_QUERY_VALUE | KEY_SET_VALUE) != ERROR_SUCCESS) {
            return;
        }
        wchar_t path[MAX_PATH] = {};
        // RegQueryValueExW counts in bytes, not characters, so this is the size of the whole
        // array.
        DWORD size = sizeof path;
        if (RegQueryValueExW(key.Get(), nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(path), &size) ==
            ERROR_SUCCESS) {
            // The old path is saved before the write, since the destructor needs it to put the
            // value back.
            original = path;
            replaced = Write(testsupport::windows::FileBesideProgram(L"mvb_capture_server.dll")) == ERROR_SUCCESS;
        }
    }
    ~DefaultRendererReplaced()
    {
        if (replaced) {
            Write(original);
        }
    }
    // A copy would write the original path back while the other object still relied on the
    // replacement.
    DefaultRendererReplaced(const DefaultRendererReplaced&) = delete;
    DefaultRendererReplaced& operator=(const DefaultRendererReplaced&) = delete;

    bool Replaced() const { return replaced; }

private:
    // CLSID_VideoRenderer
    inline static const std::wstring SERVER_KEY = L"CLSID\\{70E102B0-5556-11CE-97C0-00AA0055595A}\\InprocServer32";

    LONG Write(const std::wstring& path)
    {
        // The size is in bytes and includes the terminator, as REG_SZ data requires: a path of 3
        // characters is stored as (3 + 1) * 2 = 8 bytes.
        return RegSetValueExW(key.Get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                              static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
    }

    // Stays open for the object's whole life, because the destructor writes through it again.
    orvantek::RegistryKey key;
    std::wstring original;
    bool replaced = false;
};

// One row of the table: the machine to lay out, the arguments for mvbcheck, and the exit code and
// lines expected from it.
struct LiveCase {
    const char* name;
    const wchar_t* arguments;
    std::vector<ScriptedDevice> devices;
    Breakage breakage;
    // When true, the test holds a DefaultRendererReplaced while mvbcheck runs.
    bool rendererTakesTheLevel;
    DWORD exitCode;
    // Beginnings of lines that must be there; "{dll}" stands for the handler
    // DLL's path. A system's own text for a code varies, so a line may stop
    // before it.
    std::vector<std::wstring> lines;
};

void PrintTo(const LiveCase& tested, std::ostream* out)
{
    *out << tested.name;
}

// The scripted read succeeds with level 2 and the rescan flag combined, which HandlerPresent
// expects to see printed as 0x80000002.
const ScriptedDevice TEST_CAPTURE = {L"Orvantek Test Capture", {DRIVER_STATE_SET}, {{S_OK, DRIVER_RESCAN_FLAG | 2}}};
// Offers no property set, so mvbcheck must pass over it with a NOTE; when it is the only device,
// the run must fail.
const ScriptedDevice PLAIN_CAMERA = {L"Plain Camera", {}, {}};

// The version macro has to expand to a string literal, because it is joined to its neighbours at
// compile time.
const std::wstring PRESENT = L"PASS  device \"Orvantek Test Capture\" handler: expected IMacrovisionBroadcast on the "
                             L"bound filter; found it, served by {dll}, version " MVB_EXPECTED_VERSION L" (Orvantek)";
// Stops just before the key name; each case that deletes a key appends the one it expects to be
// named.
const std::wstring MISSING = L"FAIL  device \"Orvantek Test Capture\" handler: expected IMacrovisionBroadcast on the "
                             L"bound filter; found none: the key ";
// Begins with a space because it follows the closing quote of a device name.
const std::wstring STATE = L" driver state: expected a read through GetDriverState; found ";

// NOTE lines do not count as checks: HandlerPresent expects 2 checks from its two PASS lines.
// Failure codes are expected as HRESULTs, so ERROR_GEN_FAILURE, which is 31 or 0x1F, appears as
// 0x8007001F. Each FAIL line a case provokes must be listed, since the test also compares their
// number.
std::vector<LiveCase> Cases()
{
    return {
        {"HandlerPresent",
         L"--live",
         {TEST_CAPTURE, PLAIN_CAMERA},
         Breakage::None,
         false,
         0,
         {PRESENT, L"PASS  device \"Orvantek Test Capture\"" + STATE + L"0x80000002: level 2, rescan flag set",
          L"NOTE  device \"Plain Camera\": its driver does not offer the property set " + GUID_TEXT +
              L", so no handler is loaded for it",
          L"RESULT: all 2 checks passed"}},
        // One poll of waiting: the level on its way to the renderer the
        // graph builder picked for the preview.
        {"PreviewGraph",
         L"--live --graph",
         {TEST_CAPTURE},
         Breakage::None,
         true,
         0,
         {PRESENT,
          L"PASS  device \"Orvantek Test Capture\" preview graph: expected RenderStream of its preview with the "
          L"default renderer; found the filters ",
          // The renderer's pin, and not the capture filter, which refuses the property, nor its pins.
          L"PASS  device \"Orvantek Test Capture\" copy-protection sinks: expected a filter or pin of the preview "
          L"graph that accepts the copy-protection level; found pin \"Video Renderer.In\" of \"Video Renderer\"",
          L"RESULT: all 4 checks passed"}},
        {"HandlerKeyMissing",
         L"--live",
         {TEST_CAPTURE},
         Breakage::HandlerKeyDeleted,
         false,
         1,
         {MISSING + L"HKLM\\" + HANDLER_KEY + L" is missing"}},
        {"ClassUnregisteredInThisView",
         L"--live",
         {TEST_CAPTURE},
         Breakage::ClassKeyDeleted,
         false,
         1,
         {MISSING + L"HKCR\\" + CLASS_KEY + L"\\InprocServer32 is missing in the " + OWN_VIEW + L" view"}},
        {"DriverReadFailing",
         L"--live",
         {{L"Failing Capture", {DRIVER_STATE_SET}, {{HRESULT_FROM_WIN32(ERROR_GEN_FAILURE), 0}}},
          {L"Unsupported Capture", {DRIVER_STATE_SET}, {{E_PROP_ID_UNSUPPORTED, 0}}}},
         Breakage::None,
         false,
         1,
         {L"FAIL  device \"Failing Capture\"" + STATE + L"the read failed with 0x8007001F (",
          L"FAIL  device \"Unsupported Capture\"" + STATE +
              L"the read failed with 0x80070490 (the driver does not support the property)"}},
        {"OnlyDevicesWithoutTheSet",
         L"--live",
         {PLAIN_CAMERA},
         Breakage::None,
         false,
         1,
         {L"FAIL  devices with the handler: expected at least one; found none of 1"}},
        {"NoDevice",
         L"--live",
         {},
         Breakage::None,
         false,
         1,
         {L"FAIL  video capture devices: expected at least one; found none"}},
    };
}

// The suite shares one COM apartment and two server objects, while registration is repeated for
// each case. That repetition is what lets a case delete keys without affecting the next one.
class LiveCheck : public testing::TestWithParam<LiveCase> {
protected:
    static void SetUpTestSuite()
    {
        // The result is not checked here but in SetUp, where a failure stops each case before it
        // registers anything.
        apartment = std::make_unique<testsupport::windows::ComApartment>();
        handlerServer = std::make_unique<SelfRegisteredServer>(L"orvmvb.dll");
        deviceServer = std::make_unique<SelfRegisteredServer>(L"mvb_capture_server.dll");
    }
    static void TearDownTestSuite()
    {
        // Released in reverse order of creation, so the apartment outlives both servers.
        deviceServer.reset();
        handlerServer.reset();
        apartment.reset();
    }
    void SetUp() override
    {
        ASSERT_HRESULT_SUCCEEDED(apartment->Result());
        ASSERT_EQ(handlerServer->Register(), S_OK);
        ASSERT_EQ(deviceServer->Register(), S_OK);
    }
    // Every case starts from a whole registration.
    void TearDown() override { EXPECT_EQ(handlerServer->Register(), S_OK); }

    static std::wstring HandlerPath() { return handlerServer->Path(); }

    static inline std::unique_ptr<testsupport::windows::ComApartment> apartment;
    static inline std::unique_ptr<SelfRegisteredServer> handlerServer;
    static inline std::unique_ptr<SelfRegisteredServer> deviceServer;
};

// The ASSERT macros need a void function and return only from this one, so the caller has to check
// for a fatal failure itself.
void Break(Breakage breakage)
{
    switch (breakage) {
    case Breakage::None:
        return;
    case Breakage::HandlerKeyDeleted:
        // RegDeleteKeyW removes only a key without subkeys. The class key below holds
        // InprocServer32 and therefore needs RegDeleteTreeW.
        ASSERT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, HANDLER_KEY.c_str()), ERROR_SUCCESS);
        return;
    case Breakage::ClassKeyDeleted:
        ASSERT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, CLASS_KEY.c_str()), ERROR_SUCCESS);
        return;
    }
}

// Replaces the first placeholder only; 5 is the length of "{dll}". A line without it comes back
// unchanged.
std::wstring WithDll(std::wstring line, const std::wstring& dll)
{
    const std::size_t at = line.find(L"{dll}");
    return at == std::wstring::npos ? line : line.replace(at, 5, dll);
}

// Devices come first, then the damage, then the renderer, and only then mvbcheck, which must find
// the finished setup. Its exit code, the expected line beginnings and the number of FAIL lines are
// then compared.
TEST_P(LiveCheck, ReportsEachDeviceInOneClearLineAndPassesOnlyWithAHandlerRead)
{
    const LiveCase& tested = GetParam();
    // Holds the devices until the end of the test, so they still exist while mvbcheck runs.
    std::vector<std::unique_ptr<RegisteredCaptureDevice>> devices;
    for (const ScriptedDevice& device : tested.devices) {
        devices.push_back(std::make_unique<RegisteredCaptureDevice>(device));
        ASSERT_EQ(devices.back()->Result(), S_OK);
    }
    ASSERT_NO_FATAL_FAILURE(Break(tested.breakage));
    // Lives outside the if so that the replacement lasts through the run. Its destructor restores
    // the renderer on leaving the test, also after a failed assertion.
    std::optional<DefaultRendererReplaced> renderer;
    if (tested.rendererTakesTheLevel) {
        ASSERT_TRUE(renderer.emplace().Replaced());
    }

    const MvbcheckRun run = RunMvbcheck(tested.arguments);
    std::string shown;
    for (const std::wstring& line : run.lines) {
        // Each character was widened from a single byte, so narrowing it here gives that byte
        // back.
        shown += "\n  | " + std::string(line.begin(), line.end());
    }
    EXPECT_EQ(run.exitCode, tested.exitCode) << shown;
    for (const std::wstring& line : tested.lines) {
        // Compares beginnings only and ignores order, so additional lines do not fail this check.
        EXPECT_THAT(run.lines, testing::Contains(testing::StartsWith(WithDll(line, HandlerPath())))) << shown;
    }
    // The one line a support engineer acts on: no FAIL beside the expected ones.
    std::size_t failures = 0;
    // Searching backwards from position 0 can match only at the start, so a FAIL further along in
    // a line is not counted.
    for (const std::wstring& line : run.lines) {
        failures += line.rfind(L"FAIL", 0) == 0 ? 1 : 0;
    }
    // Derived from the case's own lines: DriverReadFailing lists two FAIL lines, so exactly two
    // must appear.
    std::size_t expectedFailures = 0;
    for (const std::wstring& line : tested.lines) {
        expectedFailures += line.rfind(L"FAIL", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(failures, expectedFailures) << shown;
    // Printed for passing cases too, so the log shows what mvbcheck wrote.
    std::printf("[ output   ] mvbcheck %ls, %s:%s\n", tested.arguments, tested.name, shown.c_str());
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Wine, LiveCheck, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<LiveCase>& tested) { return std::string(tested.param.name); });

}  // namespace
