// A plugin DLL of an application: it holds a filter graph with the capture
// filter and its aggregated handler, and lets go of it from its
// DLL_PROCESS_DETACH when the process exits, as a plugin's static
// destructor does. By then ExitProcess has ended every other thread, the
// handler's worker among them, wherever it was.
#include <chrono>
#include <string>

#include "tests/wine/processexit/ExitPlugin.h"
#include "testsupport/windows/doubles/TestGraph.h"

namespace {

using tests::processexit::WorkerAt;
using testsupport::windows::CopyProtectionSupport;
using testsupport::windows::EventKind;
using testsupport::windows::EventLog;
using testsupport::windows::TestGraph;

// The first read comes one poll interval after creation.
constexpr DWORD FIRST_READ_WITHIN_MS = 15000;

EventLog* g_log = nullptr;
TestGraph* g_graph = nullptr;

// Through the kernel, not the C runtime, which may have ended its streams
// by the time the process detaches this DLL.
void Say(const std::string& line)
{
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

long OpenGraphImpl(WorkerAt workerAt)
{
    g_log = new EventLog;
    g_graph = new TestGraph(*g_log, {{S_OK, 2}}, {{"Renderer", CopyProtectionSupport::Accepting(), {}, true}});
    if (workerAt == WorkerAt::DriverRead) {
        g_graph->Capture().DriverReadHold().Arm();  // and never let go
    }
    const HRESULT built = g_graph->Build();
    if (FAILED(built)) {
        Say("[ failed   ] building the graph: " + g_graph->FailedStep() + "\n");
        return built;
    }
    if (workerAt == WorkerAt::DriverRead) {
        if (!g_graph->Capture().DriverReadHold().WaitUntilHeld(FIRST_READ_WITHIN_MS)) {
            Say("[ failed   ] the worker never read the driver\n");
            return E_FAIL;
        }
        return S_OK;
    }
    if (!g_log->WaitFor(EventKind::LevelSet, 1, std::chrono::milliseconds(FIRST_READ_WITHIN_MS))) {
        Say("[ failed   ] no level reached the renderer\n");
        return E_FAIL;
    }
    Sleep(200);  // back in its poll wait
    return S_OK;
}

void ReleaseTheGraphAtExit()
{
    if (g_graph == nullptr) {
        return;
    }
    Say("[ exiting  ] the plugin lets go of its graph\n");
    const DWORD start = GetTickCount();
    g_graph->ReleaseGraph();
    Say("[ released ] the graph, in " + std::to_string(GetTickCount() - start) + " ms\n");
}

}  // namespace

extern "C" __declspec(dllexport) long OpenGraph(int workerAt)
{
    return OpenGraphImpl(static_cast<WorkerAt>(workerAt));
}

// cppcheck-suppress constParameter ; the loader's signature
extern "C" BOOL WINAPI DllMain(HINSTANCE /*module*/, DWORD reason, LPVOID reserved)
{
    // Only at process exit: unloaded by FreeLibrary, the plugin would let go
    // of its graph before that.
    if (reason == DLL_PROCESS_DETACH && reserved != nullptr) {
        ReleaseTheGraphAtExit();
    }
    return TRUE;
}
