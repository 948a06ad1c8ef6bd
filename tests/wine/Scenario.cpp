#include "Scenario.h"

#include <algorithm>
#include <thread>

#include "testsupport/windows/harness/ComApartment.h"

namespace tests {

using namespace std::chrono_literals;
using testsupport::windows::ComApartment;
using testsupport::windows::EventKind;
using testsupport::windows::EventLog;
using testsupport::windows::TestGraph;

namespace {

// A read is expected one interval after the one before; past this it is
// taken as missing and the run goes on to its release.
constexpr Clock::duration READ_DEADLINE = 10s;
// When, inside the wait after a read, the references are sampled: the
// work of the read is long done, the next read far off.
constexpr Clock::duration SAMPLE_DELAY = 2500ms;
// Watched after the release: more than one poll interval.
constexpr Clock::duration WATCH_AFTER_RELEASE = 6s;

Clock::time_point TimeOfRead(const EventLog& log, std::size_t index)
{
    std::size_t seen = 0;
    for (const Event& event : log.Events()) {
        if (event.kind == EventKind::DriverRead && seen++ == index) {
            return event.time;
        }
    }
    return Clock::now();
}

Clock::time_point TimeOfCreation(const EventLog& log)
{
    for (const Event& event : log.Events()) {
        if (event.kind == EventKind::HandlerCreated) {
            return event.time;
        }
    }
    return Clock::now();
}

}  // namespace

std::vector<DriverAnswer> ScriptOf(const ScenarioPlan& plan)
{
    std::vector<DriverAnswer> script;
    for (const ReadStep& step : plan.reads) {
        script.push_back(step.answer);
    }
    return script;
}

std::unique_ptr<ScenarioRun> RunScenario(const ScenarioPlan& plan)
{
    auto run = std::make_unique<ScenarioRun>();
    ScenarioRecord& record = run->record;
    const ComApartment apartment;
    record.apartment = apartment.Result();

    run->log = std::make_unique<EventLog>();
    EventLog& log = *run->log;
    run->graph = std::make_unique<TestGraph>(log, ScriptOf(plan), plan.renderers, plan.capture);
    TestGraph& graph = *run->graph;

    record.build = graph.Build();
    record.failedStep = graph.FailedStep();
    record.created = TimeOfCreation(log);
    if (SUCCEEDED(record.build)) {
        record.filterOrder = graph.FilterOrder();
        record.expectedReceivers = graph.ExpectedReceivers();
        record.ownReceivers = graph.Capture().OwnReceivers();
        // The worker's first step takes the capture filter from the proxy and
        // lets it go at once; sampled inside the first wait, as after each
        // read, the counts show only what the handler keeps.
        std::this_thread::sleep_until(record.created + std::min(SAMPLE_DELAY, plan.releaseDelay));
        record.beforeFirstRead = graph.References();

        Clock::time_point last = record.created;
        for (std::size_t read = 0; read < plan.reads.size(); ++read) {
            if (!log.WaitFor(EventKind::DriverRead, read + 1, READ_DEADLINE)) {
                break;
            }
            last = TimeOfRead(log, read);
            const bool isLast = read + 1 == plan.reads.size();
            std::this_thread::sleep_until(last + (isLast ? std::min(SAMPLE_DELAY, plan.releaseDelay) : SAMPLE_DELAY));
            record.afterRead.push_back(graph.References());
        }
        std::this_thread::sleep_until(last + plan.releaseDelay);
    }

    record.graphRelease = graph.ReleaseGraph();
    record.released = Clock::now();
    record.handlerRelease = graph.Capture().HandlerReleaseDuration();
    record.afterRelease = graph.References();

    std::this_thread::sleep_for(WATCH_AFTER_RELEASE);
    record.events = log.Events();
    return run;
}

}  // namespace tests
