#include "bench/RelatingReporter.h"

#include <utility>

namespace bench {
namespace {

// "BM_X/16/4_median" -> "_median"; "" for a plain run.
std::string AggregateSuffix(const benchmark::BenchmarkReporter::Run& run)
{
    return run.aggregate_name.empty() ? std::string() : "_" + run.aggregate_name;
}

}  // namespace

RelatingReporter::RelatingReporter(benchmark::BenchmarkReporter& innerReporter, std::vector<Relation> related)
    : inner(innerReporter), relations(std::move(related))
{
}

bool RelatingReporter::ReportContext(const Context& context)
{
    // The library gives its streams to this reporter (a file for
    // --benchmark_out); the one that writes must use them.
    inner.SetOutputStream(&GetOutputStream());
    inner.SetErrorStream(&GetErrorStream());
    return inner.ReportContext(context);
}

void RelatingReporter::ReportRuns(const std::vector<Run>& runs)
{
    std::vector<Run> annotated = runs;
    for (Run& run : annotated) {
        const std::string name = run.benchmark_name();
        const std::string suffix = AggregateSuffix(run);
        for (const Relation& relation : relations) {
            if (name != relation.run + suffix) {
                continue;
            }
            const auto reference = seen.find(relation.reference + suffix);
            if (reference == seen.end()) {
                continue;  // the reference was filtered out of this run
            }
            const auto referenceValue = reference->second.find(relation.counter);
            const auto value = run.counters.find(relation.counter);
            if (referenceValue == reference->second.end() || value == run.counters.end() ||
                referenceValue->second.value == 0.0) {
                continue;
            }
            run.counters[relation.ratioName] = benchmark::Counter(value->second.value / referenceValue->second.value);
        }
        seen[name] = run.counters;
    }
    inner.ReportRuns(annotated);
}

void RelatingReporter::Finalize()
{
    inner.Finalize();
}

}  // namespace bench
