// An application that exits while a plugin of its own still holds a graph
// with the handler in it, and lets go of that graph from its
// DLL_PROCESS_DETACH. ExitProcess has ended the handler's worker by then,
// between two polls or inside a call to the proxy: the release must not wait
// for anything that thread would have done, and the process must end with
// the code it exits with.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/wine/processexit/ExitPlugin.h"
#include "testsupport/CaseName.h"
#include "testsupport/OwnedHandle.h"

namespace tests {
namespace {

using processexit::WorkerAt;
using testsupport::OwnedHandle;

// The first poll comes 5 s after creation, and Wine starts a process in well
// under a second; a release that waits for a killed worker never returns.
constexpr DWORD PROCESS_ENDS_WITHIN_MS = 30000;

std::wstring ProgramBeside(const wchar_t* name)
{
    wchar_t own[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, own, MAX_PATH);
    std::wstring path(own, length);
    return path.substr(0, path.find_last_of(L"\\/") + 1) + name;
}

struct ProcessExitCase {
    const char* name;
    WorkerAt workerAt;
};

void PrintTo(const ProcessExitCase& tested, std::ostream* out)
{
    *out << tested.name;
}

class ProcessExitTest : public ::testing::TestWithParam<ProcessExitCase> {};

TEST_P(ProcessExitTest, APluginsReleaseAtProcessExitLetsTheProcessEnd)
{
    const std::wstring program = ProgramBeside(L"mvb_exit_plugin_host.exe");
    std::wstring commandLine = L"\"" + program + L"\" " + std::to_wstring(static_cast<int>(GetParam().workerAt));
    // The child writes what it did to this program's own output.
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION started{};
    ASSERT_TRUE(CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                               &startup, &started))
        << "error " << GetLastError();
    const OwnedHandle process(started.hProcess);
    const OwnedHandle thread(started.hThread);

    const DWORD waited = WaitForSingleObject(process.Get(), PROCESS_ENDS_WITHIN_MS);
    if (waited != WAIT_OBJECT_0) {
        TerminateProcess(process.Get(), 1);
        FAIL() << "the process had not ended " << PROCESS_ENDS_WITHIN_MS << " ms after its start";
    }
    DWORD exitCode = 0;
    ASSERT_TRUE(GetExitCodeProcess(process.Get(), &exitCode));
    EXPECT_EQ(exitCode, processexit::EXIT_CODE) << "2: the plugin could not open its graph";
}

INSTANTIATE_TEST_SUITE_P(Cases, ProcessExitTest,
                         ::testing::Values(ProcessExitCase{"WorkerInItsPollWait", WorkerAt::PollWait},
                                           ProcessExitCase{"WorkerInsideTheDriverRead", WorkerAt::DriverRead}),
                         testsupport::CaseName());

}  // namespace
}  // namespace tests
