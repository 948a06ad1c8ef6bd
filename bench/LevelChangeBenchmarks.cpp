// What a poll costs in calls on the graph's objects, counted, not timed: the
// handler's own worker runs its loop over the test doubles, and every call
// that reaches one of them during the poll is counted as the doubles log it,
// the calls they make on each other inside it included (the reference that a
// query, QueryFilterInfo or an enumerator's Next counts, as a real object's
// would). So the figures are whatever the relay does; none is written here.
//
// The graph: ten filters of two pins each. The capture filter, the proxy
// whose own IKsPropertySet is the driver's, comes first or last in the
// graph's enumeration (Wine's graph manager enumerates the newest filter
// first, so there the capture filter comes last). Its sink is either that
// own property set or its first pin's; a renderer's first pin is a sink too.
// The other eight filters take no part.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/Platform.h"
#include "handler/CreateHandlerInstance.h"
#include "hostplatform/TestHooks.h"
#include "relay/CopyProtection.h"
#include "relay/PollLoop.h"
#include "testsupport/CallLog.h"
#include "testsupport/doubles/CopyProtectionSink.h"
#include "testsupport/doubles/FilterDouble.h"
#include "testsupport/doubles/GraphDouble.h"
#include "testsupport/doubles/ProxyFilterDouble.h"

namespace bench {
namespace {

constexpr int FILTERS = 10;
constexpr int UNINVOLVED_FILTERS = FILTERS - 2;
constexpr std::uint64_t ONE_POLL_MS = orvantek::POLL_INTERVAL_MS + 1;

enum class CapturePlace { First, Last };
enum class CaptureSink { OwnPropertySet, Pin };

// Whose object a call reached.
struct CallsByObject {
    std::int64_t outer = 0;  // the proxy: the driver read, the capture filter, its pin enumerators and other pins
    std::int64_t sinks = 0;  // the sinks, the proxy's own Set among them when its property set is one
    std::int64_t graph = 0;  // the graph and its filter enumerators
    std::int64_t otherFilters = 0;  // every other filter, its pins and enumerators, apart from its sink pins
    std::int64_t sets = 0;          // of the calls on the sinks, the Set calls

    std::int64_t Total() const { return outer + sinks + graph + otherFilters; }
};

class LevelChangeGraph {
public:
    LevelChangeGraph(CapturePlace place, CaptureSink captureSink)
    {
        PinDouble& firstPin = capture.AddPin("out0", PINDIR_OUTPUT);
        capture.AddPin("out1", PINDIR_OUTPUT);
        if (captureSink == CaptureSink::Pin) {
            MakeSinkOf(firstPin);
        } else {
            capture.AnswerCopyProtection(S_OK, KSPROPERTY_SUPPORT_SET);
        }
        for (int index = 1; index <= UNINVOLVED_FILTERS; ++index) {
            auto& filter = *others.emplace_back(std::make_unique<FilterDouble>("filter" + std::to_string(index)));
            filter.AddPin("in");
            filter.AddPin("out", PINDIR_OUTPUT);
        }
        MakeSinkOf(renderer.AddPin("in0"));
        renderer.AddPin("in1");

        std::vector<FilterDouble*> order{&capture};
        for (const auto& filter : others) {
            order.push_back(filter.get());
        }
        order.push_back(&renderer);
        if (place == CapturePlace::Last) {
            std::reverse(order.begin(), order.end());
        }
        for (FilterDouble* filter : order) {
            graph.Add(*filter);
        }
    }

    testsupport::ProxyFilterDouble& Proxy() { return capture; }

    CallsByObject Count(const testsupport::CallLog& log) const
    {
        CallsByObject counted;
        for (const auto& thread : log.CallsPerThread()) {
            for (const std::string& call : thread) {
                const std::size_t dot = call.rfind('.');
                const std::string object = call.substr(0, dot);
                const bool isSet = call.compare(dot + 1, 3, "Set") == 0;
                if (sinkNames.count(object) != 0 || (object == capture.Name() && isSet)) {
                    ++counted.sinks;
                    counted.sets += isSet ? 1 : 0;
                } else if (object == capture.Name() || object.rfind(capture.Name() + ".", 0) == 0) {
                    ++counted.outer;
                } else if (object == graph.Name() || object.rfind(graph.Name() + ".", 0) == 0) {
                    ++counted.graph;
                } else {
                    ++counted.otherFilters;
                }
            }
        }
        return counted;
    }

private:
    using FilterDouble = testsupport::FilterDouble;
    using PinDouble = testsupport::PinDouble;

    void MakeSinkOf(PinDouble& pin)
    {
        testsupport::MakeSink(pin.OfferPropertySet());
        sinkNames.insert(pin.Name());
        sinkNames.insert(pin.PropertySet()->Name());
    }

    testsupport::GraphDouble graph;
    testsupport::ProxyFilterDouble capture{"capture"};
    std::vector<std::unique_ptr<FilterDouble>> others;
    FilterDouble renderer{"renderer"};
    std::set<std::string> sinkNames;
};

// The handler, aggregated into the proxy, on the test clock; gone, and its
// worker out of the module, by the end of the benchmark.
class PolledHandler {
public:
    explicit PolledHandler(testsupport::ProxyFilterDouble& polledProxy)
        : proxy(polledProxy), modulesBefore(hostplatform::ModuleReferences())
    {
        hostplatform::TestClock::Enable();
        proxy.AddRef();  // the graph's, which holds its filters
        HRESULT result = E_UNEXPECTED;
        orvantek::NonDelegatingUnknown* inner = orvantek::CreateHandlerInstance(proxy.Identity(), &result);
        if (inner != nullptr) {
            inner->InnerAddRef();
            proxy.SetInner(inner);
        }
        created = inner != nullptr && hostplatform::TestClock::WaitForSleepers(1);
    }
    ~PolledHandler()
    {
        proxy.Release();  // the last: the proxy's destruction lets go of the handler
        hostplatform::TestClock::Disable();
        hostplatform::WaitForModuleReferences(modulesBefore);
    }
    PolledHandler(const PolledHandler&) = delete;
    PolledHandler& operator=(const PolledHandler&) = delete;

    bool Created() const { return created; }

    // One poll of the worker on the word `stateWord`; false when the worker
    // did not return to its wait.
    bool Poll(ULONG stateWord)
    {
        proxy.SetDriverAnswer(S_OK, stateWord);
        hostplatform::TestClock::Advance(ONE_POLL_MS);
        return hostplatform::TestClock::WaitForSleepers(1);
    }

private:
    testsupport::ProxyFilterDouble& proxy;
    const int modulesBefore;
    bool created = false;
};

void Report(benchmark::State& state, const std::string& prefix, const CallsByObject& calls)
{
    const auto perPoll = [](std::int64_t count) {
        return benchmark::Counter(static_cast<double>(count), benchmark::Counter::kAvgIterations);
    };
    state.counters[prefix + "_calls"] = perPoll(calls.Total());
    state.counters[prefix + "_on_outer"] = perPoll(calls.outer);
    state.counters[prefix + "_on_sinks"] = perPoll(calls.sinks);
    state.counters[prefix + "_sets"] = perPoll(calls.sets);
    state.counters[prefix + "_on_graph"] = perPoll(calls.graph);
    state.counters[prefix + "_on_other_filters"] = perPoll(calls.otherFilters);
}

void Accumulate(CallsByObject& total, const CallsByObject& poll)
{
    total.outer += poll.outer;
    total.sinks += poll.sinks;
    total.graph += poll.graph;
    total.otherFilters += poll.otherFilters;
    total.sets += poll.sets;
}

// Each iteration is two polls without the rescan flag: one that changes the
// level ("change_"), then one that reads it unchanged ("steady_").
void BM_LevelChangeCalls(benchmark::State& state, CapturePlace place, CaptureSink captureSink)
{
    LevelChangeGraph graph(place, captureSink);
    PolledHandler handler(graph.Proxy());
    // The first good read scans the graph and sends its level everywhere.
    if (!handler.Created() || !handler.Poll(1)) {
        state.SkipWithError("the handler's worker should be polling");
        return;
    }
    CallsByObject change;
    CallsByObject steady;
    ULONG level = 1;
    for (auto _ : state) {
        level = level == 1 ? 2 : 1;
        for (CallsByObject* counted : {&change, &steady}) {
            const testsupport::CallLog log;
            if (!handler.Poll(level)) {
                state.SkipWithError("the worker did not return to its wait");
                return;
            }
            Accumulate(*counted, graph.Count(log));
        }
    }
    Report(state, "change", change);
    Report(state, "steady", steady);
}
BENCHMARK_CAPTURE(BM_LevelChangeCalls, capture_first_own_property_set, CapturePlace::First, CaptureSink::OwnPropertySet)
    ->Iterations(20);
BENCHMARK_CAPTURE(BM_LevelChangeCalls, capture_last_own_property_set, CapturePlace::Last, CaptureSink::OwnPropertySet)
    ->Iterations(20);
BENCHMARK_CAPTURE(BM_LevelChangeCalls, capture_first_pin, CapturePlace::First, CaptureSink::Pin)->Iterations(20);
BENCHMARK_CAPTURE(BM_LevelChangeCalls, capture_last_pin, CapturePlace::Last, CaptureSink::Pin)->Iterations(20);

}  // namespace
}  // namespace bench
