// mvb_bench: the relay's and the handler's costs on the host build. Every
// figure that has a reference is printed as a ratio taken in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

#include "bench/RelatingReporter.h"
#include "bench/ScanBenchmarks.h"

namespace {

std::unique_ptr<benchmark::BenchmarkReporter> MakeReporter(const std::string& format, bool toTerminal)
{
    if (format == "json") {
        return std::make_unique<benchmark::JSONReporter>();
    }
    // Counters differ from one benchmark to the next, so they are printed as
    // name=value after each line rather than in columns.
    return std::make_unique<benchmark::ConsoleReporter>(toTerminal ? benchmark::ConsoleReporter::OO_Color
                                                                   : benchmark::ConsoleReporter::OO_None);
}

// The value of --<flag>=<value> among the arguments, or `fallback`.
std::string FlagValue(int argc, char** argv, const char* flag, const char* fallback)
{
    const std::string prefix = std::string("--") + flag + "=";
    for (int index = 1; index < argc; ++index) {
        if (std::strncmp(argv[index], prefix.c_str(), prefix.size()) == 0) {
            return argv[index] + prefix.size();
        }
    }
    return fallback;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string displayFormat = FlagValue(argc, argv, "benchmark_format", "console");
    const std::string outFile = FlagValue(argc, argv, "benchmark_out", "");
    const std::string outFormat = FlagValue(argc, argv, "benchmark_out_format", "json");

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }

    const std::vector<bench::Relation> relations = bench::ScanLinearityRelations();
    const auto display = MakeReporter(displayFormat, isatty(STDOUT_FILENO) != 0);
    bench::RelatingReporter relatingDisplay(*display, relations);
    if (outFile.empty()) {
        benchmark::RunSpecifiedBenchmarks(&relatingDisplay);
    } else {
        const auto file = MakeReporter(outFormat, false);
        bench::RelatingReporter relatingFile(*file, relations);
        benchmark::RunSpecifiedBenchmarks(&relatingDisplay, &relatingFile);
    }
    benchmark::Shutdown();
    return 0;
}
