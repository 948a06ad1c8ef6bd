// The graph scan and the rescan cycle of the sink list.
#include "bench/ScanBenchmarks.h"
#include "common/InterfaceHolder.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <utility>

#include "bench/BenchGraph.h"
#include "hostplatform/TestHooks.h"
#include "relay/MacrovisionSinkList.h"

namespace bench {
namespace {

constexpr int PINS_PER_FILTER = 4;
constexpr int REFERENCE_FILTERS = 16;
const std::pair<int, int> SCAN_SIZES[] = {{1, 1}, {1, 4}, {4, 4}, {16, 4}, {64, 4}, {256, 4}, {1024, 4}, {4096, 4}};

std::string ScanRunName(int filters, int pins)
{
    return "BM_ScanGraph/" + std::to_string(filters) + "/" + std::to_string(pins) + "/real_time";
}

// One iteration: a scan of a graph whose last filter holds the only sink,
// then the release of that sink. Every other pin and filter offers
// IKsPropertySet and fails the support test, so each costs a query, a support
// test and the releases: the scan's worst case per object.
void BM_ScanGraph(benchmark::State& state)
{
    const int filters = static_cast<int>(state.range(0));
    const int pinsPerFilter = static_cast<int>(state.range(1));
    BenchGraph graph({filters, pinsPerFilter, 1});
    orvantek::MacrovisionSinkList sinks(&graph.CaptureFilter(), orvantek::ComIdentity(&graph.CaptureFilter()));

    // The first scan allocates the sink's node; later ones reuse it as a spare.
    sinks.ScanGraph();
    if (sinks.NodeCount() != 1) {
        state.SkipWithError("the graph should hold exactly one sink");
        return;
    }
    sinks.ReleaseAllSinks();

    const std::int64_t allocationsBefore = hostplatform::AllocationCount();
    for (auto _ : state) {
        benchmark::DoNotOptimize(sinks.ScanGraph());
        sinks.ReleaseAllSinks();
    }
    const auto allocations = static_cast<double>(hostplatform::AllocationCount() - allocationsBefore);

    const double pins = static_cast<double>(filters) * pinsPerFilter;
    state.counters["pins"] = pins;
    state.counters["time_per_pin"] =
        benchmark::Counter(pins, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["allocations_per_scan"] = benchmark::Counter(allocations, benchmark::Counter::kAvgIterations);
}

void ScanSizes(benchmark::internal::Benchmark* benchmark)
{
    for (const auto& [filters, pins] : SCAN_SIZES) {
        benchmark->Args({filters, pins});
    }
}
BENCHMARK(BM_ScanGraph)->Apply(ScanSizes)->UseRealTime();

// The poll loop's rescan: empty the list, then scan a graph of `sinks`
// filters, each with one qualifying pin. The list keeps 20 spare nodes, so a
// cycle allocates nothing up to 20 sinks and one node per sink beyond.
void BM_RescanCycle(benchmark::State& state)
{
    const int sinkCount = static_cast<int>(state.range(0));
    BenchGraph graph({sinkCount, 1, sinkCount});
    orvantek::MacrovisionSinkList sinks(&graph.CaptureFilter(), orvantek::ComIdentity(&graph.CaptureFilter()));
    sinks.ScanGraph();  // the list as the poll loop holds it between two rescans
    if (sinks.NodeCount() != sinkCount) {
        state.SkipWithError("the scan should find every sink of the graph");
        return;
    }

    const std::int64_t allocationsBefore = hostplatform::AllocationCount();
    for (auto _ : state) {
        sinks.ReleaseAllSinks();
        benchmark::DoNotOptimize(sinks.ScanGraph());
    }
    const auto allocations = static_cast<double>(hostplatform::AllocationCount() - allocationsBefore);

    state.counters["sinks"] = sinkCount;
    state.counters["allocations_per_cycle"] = benchmark::Counter(allocations, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RescanCycle)->Arg(20)->Arg(25)->UseRealTime();

}  // namespace

std::vector<Relation> ScanLinearityRelations()
{
    std::vector<Relation> relations;
    for (const auto& [filters, pins] : SCAN_SIZES) {
        if (pins == PINS_PER_FILTER && filters > REFERENCE_FILTERS) {
            relations.push_back({ScanRunName(filters, pins), ScanRunName(REFERENCE_FILTERS, PINS_PER_FILTER),
                                 "time_per_pin", "per_pin_vs_16x4"});
        }
    }
    return relations;
}

}  // namespace bench
