// A steady poll: the driver reports the level already applied, with the
// rescan flag clear. Such a poll must read the driver once and call no sink.
// Each is measured at trace levels 0, 1 and 2: level 1 writes nothing on a
// steady poll, level 2 one line.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/BenchGraph.h"
#include "bench/HandlerUnderTest.h"
#include "common/InterfaceHolder.h"
#include "common/MacrovisionBroadcast.h"
#include "common/RegistryKey.h"
#include "handler/TraceSetting.h"
#include "hostplatform/TestHooks.h"
#include "relay/MacrovisionSinkList.h"
#include "relay/PollLoop.h"
#include "relay/RelayTrace.h"

namespace bench {
namespace {

constexpr ULONG STEADY_LEVEL = 2;
const GraphShape POLLED_GRAPH{8, 4, 4};
// Moves the test clock past the deadline of the worker's wait.
constexpr std::uint64_t ONE_POLL_MS = orvantek::POLL_INTERVAL_MS + 1;

// Virtual time for the handler's waits while a benchmark runs, so that its
// worker polls only when the benchmark advances the clock.
class VirtualTime {
public:
    VirtualTime() { hostplatform::TestClock::Enable(); }
    ~VirtualTime() { hostplatform::TestClock::Disable(); }
    VirtualTime(const VirtualTime&) = delete;
    VirtualTime& operator=(const VirtualTime&) = delete;
};

// TraceLevel in the host registry while a benchmark runs, read by the
// handlers it creates; the lines are counted, not kept.
class TraceLevelSetting {
public:
    explicit TraceLevelSetting(DWORD level)
    {
        Write(level);
        hostplatform::KeepDebugOutput(false);
        hostplatform::ClearDebugOutput();
    }
    ~TraceLevelSetting()
    {
        Write(0);
        hostplatform::KeepDebugOutput(true);
    }
    TraceLevelSetting(const TraceLevelSetting&) = delete;
    TraceLevelSetting& operator=(const TraceLevelSetting&) = delete;

private:
    static void Write(DWORD level)
    {
        orvantek::RegistryKey key;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, orvantek::TRACE_SETTING_KEY.Get(), 0, nullptr, 0, KEY_WRITE, nullptr,
                            key.Receive(), nullptr) == ERROR_SUCCESS) {
            RegSetValueExW(key.Get(), orvantek::TRACE_SETTING_VALUE.Get(), 0, REG_DWORD,
                           reinterpret_cast<const BYTE*>(&level), sizeof(level));
        }
    }
};

// Declared between the graph and the handler: the handler's worker gives its
// sinks back after the handler's release has returned, and the graph must
// outlive that.
class WorkerLeaves {
public:
    WorkerLeaves() : modulesBefore(hostplatform::ModuleReferences()) {}
    ~WorkerLeaves() { hostplatform::WaitForModuleReferences(modulesBefore); }
    WorkerLeaves(const WorkerLeaves&) = delete;
    WorkerLeaves& operator=(const WorkerLeaves&) = delete;

private:
    const int modulesBefore;
};

// A count's growth since `before`, reported per benchmark iteration.
benchmark::Counter CallsPerIteration(std::int64_t now, std::int64_t before)
{
    return benchmark::Counter(static_cast<double>(now - before), benchmark::Counter::kAvgIterations);
}

// The work of one poll without its wait, measured directly: the same calls
// the loop makes on a steady poll, through a real handler's GetDriverState
// and a sink list holding the graph's four sinks, with the loop's trace hook
// at the level of the argument. The handler's own worker sleeps in virtual
// time meanwhile and reads nothing.
void BM_SteadyPollWork(benchmark::State& state)
{
    const auto traceLevel = static_cast<DWORD>(state.range(0));
    const VirtualTime virtualTime;
    const TraceLevelSetting setting(0);
    orvantek::RelayTrace relayTrace;
    if (traceLevel != 0) {
        relayTrace.Start(traceLevel, 1);
    }
    orvantek::RelayTrace* const trace = traceLevel != 0 ? &relayTrace : nullptr;
    BenchGraph graph(POLLED_GRAPH);
    CountingPropertySet& driver = graph.CaptureFilter().PropertySet();
    driver.SetDriverWord(STEADY_LEVEL);
    const WorkerLeaves workerLeaves;
    HandlerUnderTest handler(driver);
    if (!handler.Created()) {
        state.SkipWithError("the handler could not be created");
        return;
    }
    IMacrovisionBroadcast* broadcast = handler.Broadcast();

    // The state a first good read leaves: sinks found, the level applied.
    orvantek::MacrovisionSinkList sinks(&graph.CaptureFilter(), orvantek::ComIdentity(&graph.CaptureFilter()));
    sinks.SetTrace(trace);
    if (trace != nullptr) {
        trace->DriverRead(S_OK, STEADY_LEVEL);  // the first good read is behind it
    }
    sinks.ScanGraph();
    sinks.SetCurrentLevel(0);
    sinks.ApplyLevel(STEADY_LEVEL);

    const long readsBefore = driver.GetCalls();
    const long sinkCallsBefore = graph.SinkSetCalls();
    const std::int64_t linesBefore = hostplatform::DebugOutputLineCount();
    for (auto _ : state) {
        ULONG stateWord = 0;
        const HRESULT read = broadcast->GetDriverState(&stateWord);
        if (trace != nullptr) {
            trace->DriverRead(read, stateWord);
        }
        if (FAILED(read) || (stateWord & orvantek::STATE_RESCAN_FLAG) != 0) {
            state.SkipWithError("the driver should report a steady word");
            break;
        }
        benchmark::DoNotOptimize(sinks.ApplyLevel(stateWord & orvantek::STATE_LEVEL_MASK));
    }
    state.counters["trace_level"] = static_cast<double>(traceLevel);
    state.counters["trace_lines_per_poll"] = CallsPerIteration(hostplatform::DebugOutputLineCount(), linesBefore);
    state.counters["sinks"] = static_cast<double>(sinks.NodeCount());
    state.counters["driver_reads_per_poll"] = CallsPerIteration(driver.GetCalls(), readsBefore);
    state.counters["sink_calls_per_poll"] = CallsPerIteration(graph.SinkSetCalls(), sinkCallsBefore);
}
BENCHMARK(BM_SteadyPollWork)->Arg(0)->Arg(1)->Arg(2);

// The same poll made by the handler's own worker thread running the poll
// loop: each iteration moves the test clock past one interval and waits
// until the worker is back in its wait. The time is mostly the hand-over
// between the two threads; the counters show what the poll did.
void BM_SteadyPollLoop(benchmark::State& state)
{
    const auto traceLevel = static_cast<DWORD>(state.range(0));
    const VirtualTime virtualTime;
    const TraceLevelSetting setting(traceLevel);
    BenchGraph graph(POLLED_GRAPH);
    CountingPropertySet& driver = graph.CaptureFilter().PropertySet();
    driver.SetDriverWord(STEADY_LEVEL);
    const WorkerLeaves workerLeaves;
    HandlerUnderTest handler(driver);
    if (!handler.Created() || !hostplatform::TestClock::WaitForSleepers(1)) {
        state.SkipWithError("the handler's worker should be waiting");
        return;
    }
    // The first poll scans and sends the level to every sink.
    hostplatform::TestClock::Advance(ONE_POLL_MS);
    if (!hostplatform::TestClock::WaitForSleepers(1) || graph.SinkSetCalls() != POLLED_GRAPH.sinkFilters) {
        state.SkipWithError("the first poll should send the level to every sink once");
        return;
    }

    const long readsBefore = driver.GetCalls();
    const long sinkCallsBefore = graph.SinkSetCalls();
    const std::int64_t linesBefore = hostplatform::DebugOutputLineCount();
    for (auto _ : state) {
        hostplatform::TestClock::Advance(ONE_POLL_MS);
        if (!hostplatform::TestClock::WaitForSleepers(1)) {
            state.SkipWithError("the worker did not return to its wait");
            break;
        }
    }
    state.counters["trace_level"] = static_cast<double>(traceLevel);
    state.counters["trace_lines_per_poll"] = CallsPerIteration(hostplatform::DebugOutputLineCount(), linesBefore);
    state.counters["driver_reads_per_poll"] = CallsPerIteration(driver.GetCalls(), readsBefore);
    state.counters["sink_calls_per_poll"] = CallsPerIteration(graph.SinkSetCalls(), sinkCallsBefore);
}
BENCHMARK(BM_SteadyPollLoop)->Arg(0)->Arg(1)->Arg(2)->UseRealTime();

}  // namespace
}  // namespace bench
