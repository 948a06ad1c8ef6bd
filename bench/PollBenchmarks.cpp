// A steady poll: the driver reports the level already applied, with the
// rescan flag clear. Such a poll must read the driver once and call no sink.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/BenchGraph.h"
#include "bench/HandlerUnderTest.h"
#include "common/MacrovisionBroadcast.h"
#include "hostplatform/TestHooks.h"
#include "relay/MacrovisionSinkList.h"
#include "relay/PollLoop.h"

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

// The work of one poll without its wait, measured directly: the same calls
// the loop makes on a steady poll, through a real handler's GetDriverState
// and a sink list holding the graph's four sinks. The handler's own worker
// sleeps in virtual time meanwhile and reads nothing.
void BM_SteadyPollWork(benchmark::State& state)
{
    const VirtualTime virtualTime;
    BenchGraph graph(POLLED_GRAPH);
    CountingPropertySet& driver = graph.CaptureFilter().PropertySet();
    driver.SetDriverWord(STEADY_LEVEL);
    HandlerUnderTest handler(driver);
    if (!handler.Created()) {
        state.SkipWithError("the handler could not be created");
        return;
    }
    IMacrovisionBroadcast* broadcast = handler.Broadcast();

    // The state a first good read leaves: sinks found, the level applied.
    orvantek::MacrovisionSinkList sinks(&graph.CaptureFilter());
    sinks.ScanGraph();
    sinks.SetCurrentLevel(0);
    sinks.ApplyLevel(STEADY_LEVEL);

    const long readsBefore = driver.GetCalls();
    const long sinkCallsBefore = graph.SinkSetCalls();
    for (auto _ : state) {
        ULONG stateWord = 0;
        if (FAILED(broadcast->GetDriverState(&stateWord)) || (stateWord & orvantek::STATE_RESCAN_FLAG) != 0) {
            state.SkipWithError("the driver should report a steady word");
            break;
        }
        benchmark::DoNotOptimize(sinks.ApplyLevel(stateWord & orvantek::STATE_LEVEL_MASK));
    }
    state.counters["sinks"] = static_cast<double>(sinks.NodeCount());
    state.counters["driver_reads_per_poll"] =
        benchmark::Counter(static_cast<double>(driver.GetCalls() - readsBefore), benchmark::Counter::kAvgIterations);
    state.counters["sink_calls_per_poll"] = benchmark::Counter(
        static_cast<double>(graph.SinkSetCalls() - sinkCallsBefore), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SteadyPollWork);

// The same poll made by the handler's own worker thread running the poll
// loop: each iteration moves the test clock past one interval and waits
// until the worker is back in its wait. The time is mostly the hand-over
// between the two threads; the counters show what the poll did.
void BM_SteadyPollLoop(benchmark::State& state)
{
    const VirtualTime virtualTime;
    BenchGraph graph(POLLED_GRAPH);
    CountingPropertySet& driver = graph.CaptureFilter().PropertySet();
    driver.SetDriverWord(STEADY_LEVEL);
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
    for (auto _ : state) {
        hostplatform::TestClock::Advance(ONE_POLL_MS);
        if (!hostplatform::TestClock::WaitForSleepers(1)) {
            state.SkipWithError("the worker did not return to its wait");
            break;
        }
    }
    state.counters["driver_reads_per_poll"] =
        benchmark::Counter(static_cast<double>(driver.GetCalls() - readsBefore), benchmark::Counter::kAvgIterations);
    state.counters["sink_calls_per_poll"] = benchmark::Counter(
        static_cast<double>(graph.SinkSetCalls() - sinkCallsBefore), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SteadyPollLoop)->UseRealTime();

}  // namespace
}  // namespace bench
