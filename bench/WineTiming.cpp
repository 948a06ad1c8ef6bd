// mvb_wine_timing [samples]: the handler's life cycle on the Windows build
// (run under Wine), against a bare thread doing the same thread work, measured
// in turns. Prints medians (and maxima for the release during the wait).
#include <cstdio>
#include <cstdlib>

#include "bench/BenchGraph.h"
#include "bench/LifeCycleTiming.h"

namespace {

// Returns the exit code, so main can fail in one statement; 1 means a measurement failed, 2 is
// kept for a bad argument.
int Fail(const char* what)
{
    std::fprintf(stderr, "mvb_wine_timing: %s could not be created\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    // atoi yields 0 for text that is not a number, so "abc" is refused by the same check as 0 and
    // negative counts.
    const int samples = argc > 1 ? std::atoi(argv[1]) : bench::RELEASE_SAMPLES;
    if (samples <= 0) {
        std::fprintf(stderr, "usage: mvb_wine_timing [samples > 0]\n");
        return 2;
    }
    bench::BenchGraph graph({1, 1, 1});
    IKsPropertySet& proxy = graph.CaptureFilter().PropertySet();

    bench::Samples created;
    bench::Samples bareCreated;
    bench::Samples released;
    bench::Samples bareJoined;
    double ignored = 0.0;
    for (int sample = 0; sample < samples; ++sample) {
        // Even samples pass true and odd ones false, so neither side has the same place in every
        // turn.
        const bool handlerFirst = sample % 2 == 0;
        // One failed measurement ends the program before the printing below, so medians of a
        // partly filled set are never shown.
        if (!bench::MeasureInTurns(
                handlerFirst, [&] { return bench::HandlerCreateRelease(proxy); }, bench::BareThreadCreateJoin, created,
                bareCreated, ignored)) {
            return Fail("a handler or a thread");
        }
        if (!bench::MeasureInTurns(
                handlerFirst, [&] { return bench::HandlerReleaseDuringWait(proxy); }, bench::BareThreadStopDuringWait,
                released, bareJoined, ignored)) {
            return Fail("a handler or a thread");
        }
    }

    // Each ratio below divides one median by the other; it is not the median of the ratios of
    // single samples.
    std::printf("samples: %d of each\n", samples);
    std::printf("create+release: handler median %.1f us, bare thread create+join median %.1f us, ratio %.2f\n",
                created.Median(), bareCreated.Median(), created.Median() / bareCreated.Median());
    std::printf("release during the wait: handler median %.1f us (max %.1f), bare thread stop+join median %.1f us "
                "(max %.1f), median ratio %.2f\n",
                released.Median(), released.Max(), bareJoined.Median(), bareJoined.Max(),
                released.Median() / bareJoined.Median());
    return 0;
}
