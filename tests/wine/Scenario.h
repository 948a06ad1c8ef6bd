// One run of the real handler in a real graph: a driver script read by the
// handler's poll, a table of what each read should lead to, and the record
// of what the doubles saw, kept for the tests to check afterwards. Runs are
// long (one poll interval per read), so they run side by side and the tests
// only look at their records.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/windows/doubles/EventLog.h"
#include "testsupport/windows/doubles/TestGraph.h"

namespace tests {

using testsupport::windows::Clock;
using testsupport::windows::DriverAnswer;
using testsupport::windows::Event;
using testsupport::windows::PartCounts;
using testsupport::windows::RendererLayout;

struct ReadStep {
    DriverAnswer answer;
    bool scans;                 // the graph is walked after this read
    std::vector<ULONG> levels;  // sent, in this order, to every receiver
    bool sinksHeld;             // the handler holds the receivers afterwards
    // Whether the capture filter's own receivers get `levels` too: its pin is
    // held only until the poll that walked the graph ends, so it misses the
    // changes read between two walks; its own set, the outer's, does not.
    bool reachesOwnReceivers = true;
};

struct ScenarioPlan {
    std::string name;
    std::vector<RendererLayout> renderers;
    std::vector<ReadStep> reads;
    // How long after the last read (or after creation, with no reads) the
    // graph is released: always inside a wait of the poll.
    Clock::duration releaseDelay;
    testsupport::windows::CaptureFilterDouble::Options capture{};
};

struct ScenarioRecord {
    HRESULT apartment = E_UNEXPECTED;
    HRESULT build = E_UNEXPECTED;
    std::string failedStep;
    Clock::time_point created;  // when the handler's creation returned
    std::vector<std::string> filterOrder;
    std::vector<std::string> expectedReceivers;
    // Those of them that are the capture filter's own: no reference on them
    // outlives the poll that found them.
    std::vector<std::string> ownReceivers;
    PartCounts beforeFirstRead;
    std::vector<PartCounts> afterRead;  // one per read, sampled inside the wait that follows it
    Clock::time_point released;         // when the graph's last Release returned
    ULONG graphRelease = ~0u;           // what that Release returned
    std::optional<Clock::duration> handlerRelease;
    PartCounts afterRelease;
    std::vector<Event> events;  // the whole timeline, including a poll interval after the release
};

// Kept alive for the whole program: a handler that failed to end would go on
// calling its doubles.
struct ScenarioRun {
    std::unique_ptr<testsupport::windows::EventLog> log;
    std::unique_ptr<testsupport::windows::TestGraph> graph;
    ScenarioRecord record;
};

std::unique_ptr<ScenarioRun> RunScenario(const ScenarioPlan& plan);

std::vector<DriverAnswer> ScriptOf(const ScenarioPlan& plan);

}  // namespace tests
