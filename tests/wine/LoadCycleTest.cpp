// The host's view of many load/unload cycles of the DLL: an application that
// opens and closes the capture device again and again has the COM loader load
// the DLL, create a handler in the proxy, release it and unload the DLL, in one
// process for as long as it runs. Nothing of that may accumulate.
//
// MVB_LOAD_CYCLES sets the number of cycles (5000 when unset).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "tests/wine/ProcessFootprint.h"
#include "testsupport/doubles/AggregatingOuter.h"
#include "testsupport/windows/doubles/KsIdentifiers.h"
#include "testsupport/windows/doubles/Timeline.h"
#include "testsupport/windows/harness/ComApartment.h"
#include "testsupport/windows/harness/LoadedServer.h"

namespace tests {
namespace {

using testsupport::windows::DRIVER_STATE_SET;
using testsupport::windows::LoadedServer;

constexpr int DEFAULT_CYCLES = 5000;
// The release does not wait for the worker's end: its own reference keeps the
// DLL loaded until it has left, on a loaded machine a little later.
constexpr auto UNLOAD_LIMIT = std::chrono::seconds(10);

// What Wine itself keeps after the first load (a handle of COM's, heap pages
// it does not give back), for the whole run however long: a loss of one
// handle or 128 bytes per cycle exceeds it over 5000 cycles.
constexpr long HANDLE_ALLOWANCE = 4;
constexpr long TLS_SLOT_ALLOWANCE = 0;
constexpr long long MEMORY_ALLOWANCE_BYTES = 512LL * 1024;

int CycleCount()
{
    const char* text = std::getenv("MVB_LOAD_CYCLES");
    const int cycles = text == nullptr ? DEFAULT_CYCLES : std::atoi(text);
    return cycles > 0 ? cycles : DEFAULT_CYCLES;
}

// One cycle as the proxy makes it: the handler created through the COM loader,
// aggregated in an outer object that offers IKsPropertySet, released, and the
// DLL unloaded by COM.
testing::AssertionResult RunCycle(const LoadedServer& server)
{
    testsupport::AggregatingOuter outer;
    outer.AddRef();  // the application's
    IUnknown* inner = nullptr;
    const HRESULT created = CoCreateInstance(DRIVER_STATE_SET, outer.Unknown(), CLSCTX_INPROC_SERVER, IID_IUnknown,
                                             reinterpret_cast<void**>(&inner));
    if (created != S_OK || inner == nullptr) {
        return testing::AssertionFailure() << "CoCreateInstance returned 0x" << std::hex << created;
    }
    if (!server.Loaded()) {
        return testing::AssertionFailure() << "a handler lives but its DLL is not loaded";
    }
    const ULONG innerLeft = inner->Release();
    if (innerLeft != 0) {
        return testing::AssertionFailure() << "the handler's inner object kept " << innerLeft << " references";
    }
    if (outer.References() != 1) {
        return testing::AssertionFailure()
               << "the outer object has " << outer.References() << " references after the handler went, not 1";
    }
    CoFreeUnusedLibrariesEx(0, 0);
    testsupport::windows::TimeUntil([&] { return !server.Loaded(); }, UNLOAD_LIMIT);
    if (server.Loaded()) {
        return testing::AssertionFailure() << "the DLL is still loaded after CoFreeUnusedLibrariesEx and 10 s";
    }
    outer.Release();
    return testing::AssertionSuccess();
}

// Wine keeps about 3 MiB of the first thread that ends in a process. The
// first cycle's worker would be that thread, so one of the test's own goes
// first, before the baseline.
DWORD WINAPI ReturnAtOnce(LPVOID /*unused*/)
{
    return 0;
}

void EndOneThread()
{
    const HANDLE thread = CreateThread(nullptr, 0, &ReturnAtOnce, nullptr, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

void Print(const char* when, const ProcessFootprint& footprint)
{
    std::printf("%-22s %s\n", when, Describe(footprint).c_str());
    std::fflush(stdout);
}

TEST(LoadCycles, LeaveNoHandleTlsSlotOrCommittedMemoryBehind)
{
    const testsupport::windows::ComApartment apartment(COINIT_MULTITHREADED);
    ASSERT_HRESULT_SUCCEEDED(apartment.Result());
    const LoadedServer server(DRIVER_STATE_SET);
    ASSERT_HRESULT_SUCCEEDED(server.PathResult()) << "the class is not registered";
    ASSERT_FALSE(server.Loaded()) << "the DLL is loaded before the first cycle";

    const int cycles = CycleCount();
    EndOneThread();
    const ProcessFootprint before = TakeProcessFootprint();
    ASSERT_GT(before.handles, 0) << "no handle of this process was found";
    ASSERT_NE(before.nextTlsIndex, TLS_OUT_OF_INDEXES);
    ASSERT_GT(before.committedPrivateBytes, 0u);
    Print("before the first cycle", before);

    const int report = cycles >= 10 ? cycles / 10 : 1;
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        ASSERT_TRUE(RunCycle(server)) << "in cycle " << cycle << " of " << cycles;
        if (cycle == 1 || cycle % report == 0) {
            char when[32];
            std::snprintf(when, sizeof(when), "after cycle %d", cycle);
            Print(when, TakeProcessFootprint());
        }
    }

    const ProcessFootprint after = TakeProcessFootprint();
    EXPECT_LE(after.handles - before.handles, HANDLE_ALLOWANCE) << "handles lost over " << cycles << " cycles";
    EXPECT_LE(static_cast<long>(after.nextTlsIndex) - static_cast<long>(before.nextTlsIndex), TLS_SLOT_ALLOWANCE)
        << "TLS slots lost over " << cycles << " cycles";
    EXPECT_LE(static_cast<long long>(after.committedPrivateBytes) -
                  static_cast<long long>(before.committedPrivateBytes),
              MEMORY_ALLOWANCE_BYTES)
        << "committed private memory gained over " << cycles << " cycles";
}

}  // namespace
}  // namespace tests
