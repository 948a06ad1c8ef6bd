// A reporter that passes every run on to another one, after adding to a run a
// counter that relates one of its counters to the same counter of an earlier
// run of the same program: so a ratio is always taken within one run and
// printed beside the figures it comes from.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace bench {

struct Relation {
    std::string run;        // benchmark name of the run that gets the counter
    std::string reference;  // benchmark name of the earlier run it is compared with
    std::string counter;    // the counter compared
    std::string ratioName;  // the counter added: run's counter / reference's counter
};

class RelatingReporter : public benchmark::BenchmarkReporter {
public:
    RelatingReporter(benchmark::BenchmarkReporter& inner, std::vector<Relation> relations);

    bool ReportContext(const Context& context) override;
    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

private:
    benchmark::BenchmarkReporter& inner;
    const std::vector<Relation> relations;
    // Counter values of every run seen so far, by benchmark name (aggregates
    // such as "_median" under their own names).
    std::map<std::string, benchmark::UserCounters> seen;
};

}  // namespace bench
