// The handler's life cycle against a bare thread doing the same thread work.
// The two are measured in turns within each iteration, so that both see the
// same machine state, and their ratio is reported by the same run.
#include <benchmark/benchmark.h>

#include "bench/BenchGraph.h"
#include "bench/LifeCycleTiming.h"
#include "hostplatform/TestHooks.h"

namespace bench {
namespace {

bool RealClock(benchmark::State& state)
{
    // SkipWithError does not leave the benchmark function, so a caller must return when this gives
    // false.
    if (hostplatform::TestClock::Enabled()) {
        state.SkipWithError("the test clock must be off: these are real-time figures");
        return false;
    }
    return true;
}

void BM_HandlerCreateRelease(benchmark::State& state)
{
    if (!RealClock(state)) {
        return;
    }
    // One filter with one pin; the filter's property set stands in for the proxy that the handler
    // is aggregated into.
    BenchGraph graph({1, 1, 1});
    CountingPropertySet& proxy = graph.CaptureFilter().PropertySet();
    Samples handler;
    Samples bareThread;
    bool handlerFirst = true;
    for (auto _ : state) {
        double handlerMicroseconds = 0.0;
        // False means one of the two returned a negative time; neither sample is then stored,
        // which keeps both sets the same size.
        if (!MeasureInTurns(
                handlerFirst, [&] { return HandlerCreateRelease(proxy); }, BareThreadCreateJoin, handler, bareThread,
                handlerMicroseconds)) {
            state.SkipWithError("a handler or a thread could not be created");
            return;
        }
        handlerFirst = !handlerFirst;
        // Manual time is given in seconds: 250 microseconds become 0.00025. The bare thread's time
        // reaches only the counters.
        state.SetIterationTime(handlerMicroseconds * 1e-6);
    }
    state.counters["handler_median_us"] = handler.Median();
    state.counters["thread_median_us"] = bareThread.Median();
    // A quotient of two medians, not a median of per-iteration quotients: 60 over 40 gives 1.5.
    state.counters["median_ratio"] = handler.Median() / bareThread.Median();
}
BENCHMARK(BM_HandlerCreateRelease)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_ReleaseDuringWait(benchmark::State& state)
{
    if (!RealClock(state)) {
        return;
    }
    BenchGraph graph({1, 1, 1});
    CountingPropertySet& proxy = graph.CaptureFilter().PropertySet();
    Samples release;
    Samples join;
    // Room for the whole fixed run is reserved ahead of the loop, so storing samples need not
    // allocate between measurements.
    release.Reserve(RELEASE_SAMPLES);
    join.Reserve(RELEASE_SAMPLES);
    bool handlerFirst = true;
    for (auto _ : state) {
        double releaseMicroseconds = 0.0;
        if (!MeasureInTurns(
                handlerFirst, [&] { return HandlerReleaseDuringWait(proxy); }, BareThreadStopDuringWait, release, join,
                releaseMicroseconds)) {
            state.SkipWithError("a handler or a thread could not be created");
            return;
        }
        handlerFirst = !handlerFirst;
        // Covers the release alone; creating the handler and letting its worker settle happen
        // before the clock is read.
        state.SetIterationTime(releaseMicroseconds * 1e-6);
    }
    state.counters["release_median_us"] = release.Median();
    state.counters["release_max_us"] = release.Max();
    state.counters["join_median_us"] = join.Median();
    state.counters["join_max_us"] = join.Max();
    state.counters["median_ratio"] = release.Median() / join.Median();
}
// The count is fixed because the 2 ms settling sleeps, two per iteration, are absent from the
// manual time: 200 iterations sleep at least 0.8 s, and a count chosen from the reported
// microseconds could run far longer.
BENCHMARK(BM_ReleaseDuringWait)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(RELEASE_SAMPLES);

}  // namespace
}  // namespace bench
