/*
 * Runs a filter graph against a scripted driver and judges the result from a log of events. The
 * script supplies both the driver's answers and the levels each receiver should get after each
 * read, so one table drives the run and the check. RunRelayDemo attaches the printer to the log,
 * builds the graph, waits for the scripted reads and releases the graph. Only then does it check
 * the relayed levels, the reference counts and the unloading of the DLL, in that order, because
 * the last two make sense only after the teardown.
 */
#include "RelayDemo.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "HresultName.h"
#include "TimelinePrinter.h"
#include "handler/TraceSetting.h"
#include "testsupport/windows/doubles/KsIdentifiers.h"
#include "testsupport/windows/doubles/TestGraph.h"
#include "testsupport/windows/doubles/Timeline.h"
#include "testsupport/windows/harness/DebugOutputCapture.h"
#include "testsupport/windows/harness/LoadedServer.h"
#include "testsupport/windows/harness/ScopedTraceLevel.h"

namespace demo {
namespace {

using namespace std::chrono_literals;
using testsupport::windows::AfterRead;
using testsupport::windows::Clock;
using testsupport::windows::CopyProtectionSupport;
using testsupport::windows::DebugOutputCapture;
using testsupport::windows::DRIVER_RESCAN_FLAG;
using testsupport::windows::DRIVER_STATE_SET;
using testsupport::windows::DriverAnswer;
using testsupport::windows::EventKind;
using testsupport::windows::EventLog;
using testsupport::windows::LevelsSent;
using testsupport::windows::LoadedServer;
using testsupport::windows::OfKind;
using testsupport::windows::OwnRegistryView;
using testsupport::windows::RendererLayout;
using testsupport::windows::ScopedTraceLevel;
using testsupport::windows::Seconds;
using testsupport::windows::TestGraph;

// Levels are listed once here, whatever the number of receivers; CheckRelay expands them to one
// expected entry per receiver.
struct ScriptedRead {
    DriverAnswer answer;
    std::vector<ULONG> levels;  // what every receiver should get after it, in order
};

// A row's position is the number of its read, counted from 0: it selects the driver's answer and
// the events CheckRelay compares. The number of rows also sets how many reads the run waits for.
const std::vector<ScriptedRead> SCRIPT = {
    {{S_OK, 0}, {}},  // the first good read walks the graph; 0 is what the sinks start from
    {{S_OK, 2}, {2}},
    {{S_OK, 3}, {3}},
    {{S_OK, DRIVER_RESCAN_FLAG | 3}, {0, 3}},  // new sinks are reset to 0 before the level
    {{HRESULT_FROM_WIN32(ERROR_GEN_FAILURE), 0}, {}},
    {{S_OK, 1}, {0, 1}},  // the failure dropped the sinks: walked again
};

// The three differ in where support is found: the first refuses itself but has an accepting "In",
// the second accepts while its "In" has no support, and the third has none in either place.
const std::vector<RendererLayout> RENDERERS = {
    {"Video Renderer", CopyProtectionSupport::Refusing(), {{"In", CopyProtectionSupport::Accepting(), true}}, false},
    {"Overlay Mixer", CopyProtectionSupport::Accepting(), {{"In", CopyProtectionSupport::Absent(), false}}, true},
    {"Audio Renderer", CopyProtectionSupport::Absent(), {{"In", CopyProtectionSupport::Absent(), false}}, false},
};

// Applies to each wait for a read separately, not to the script as a whole.
constexpr Clock::duration READ_DEADLINE = 10s;
// Counted from the logged time of the last read, which also leaves the levels of that read time to
// arrive before the graph goes.
constexpr Clock::duration RELEASE_AFTER_LAST_READ = 2500ms;

std::vector<DriverAnswer> Answers()
{
    std::vector<DriverAnswer> answers(std::size(SCRIPT));
    std::transform(std::begin(SCRIPT), std::end(SCRIPT), answers.begin(),
                   [](const ScriptedRead& read) { return read.answer; });
    return answers;
}

// Each wide character outside ASCII becomes one '?', so the result can be printed with %s under
// any code page.
std::string WideToText(const std::wstring& wide)
{
    std::string text;
    for (const wchar_t c : wide) {
        text.push_back(c < 128 ? static_cast<char>(c) : '?');
    }
    return text;
}

void PrintGraph(const TestGraph& graph)
{
    std::printf("The graph (Wine's Filter Graph Manager), in its own enumeration order:\n");
    const std::vector<std::string> receivers = graph.ExpectedReceivers();
    for (const std::string& filter : graph.FilterOrder()) {
        std::string receives;
        for (const std::string& receiver : receivers) {
            // A receiver is either the filter itself or a name below it, such as "Video
            // Renderer.In". The dot in the prefix keeps a filter from claiming the receivers of
            // another whose name merely starts the same way.
            if (receiver == filter || receiver.rfind(filter + ".", 0) == 0) {
                receives += (receives.empty() ? "" : ", ") + receiver;
            }
        }
        if (filter == TestGraph::CAPTURE_NAME) {
            receives = "the handler's outer object; receives nothing";
        } else if (receives.empty()) {
            receives = "no copy-protection property: receives nothing";
        } else {
            receives.insert(0, "receives the level at ");
        }
        std::printf("  %-16s %s\n", filter.c_str(), receives.c_str());
    }
    std::printf("\n");
}

// Compares the logged levels with the script read by read, then prints a summary per receiver. A
// mismatch is noted without stopping, so every deviating read is reported.
bool CheckRelay(const std::vector<testsupport::windows::Event>& events, const std::vector<std::string>& receivers)
{
    // More reads than the script has are accepted, since the driver may be polled again before the
    // release. Reads count from 0, so -1 asks for what came before the first one, where no level
    // may be sent.
    bool asScripted =
        OfKind(events, EventKind::DriverRead).size() >= SCRIPT.size() && LevelsSent(AfterRead(events, -1)).empty();
    for (std::size_t read = 0; read < SCRIPT.size(); ++read) {
        std::vector<std::pair<std::string, ULONG>> expected;
        // Levels form the outer loop, so order matters across receivers: for {0, 3} and receivers
        // A and B the expected sequence is A 0, B 0, A 3, B 3.
        for (const ULONG level : SCRIPT[read].levels) {
            for (const std::string& receiver : receivers) {
                expected.emplace_back(receiver, level);
            }
        }
        if (LevelsSent(AfterRead(events, static_cast<int>(read))) != expected) {
            std::printf("  !! read %zu was not followed by what the script calls for\n", read + 1);
            asScripted = false;
        }
    }
    // Gathers the levels of the whole run; a receiver that got everything as scripted shows "2, 3,
    // 0, 3, 0, 1".
    std::map<std::string, std::string> received;
    for (const auto& [receiver, level] : LevelsSent(events)) {
        received[receiver] += (received[receiver].empty() ? "" : ", ") + std::to_string(level);
    }
    for (const std::string& receiver : receivers) {
        std::printf("  %-22s received %s\n", receiver.c_str(), received[receiver].c_str());
    }
    if (!OfKind(events, EventKind::MalformedRequest).empty()) {
        asScripted = false;
    }
    std::printf("  relayed as the script calls for: %s\n", asScripted ? "yes" : "NO");
    return asScripted;
}

// Must run after the graph is released, as a live graph still holds references. A negative count,
// meaning one Release too many, fails as well.
bool CheckReferences(const TestGraph& graph)
{
    bool allReturned = true;
    for (const auto& [part, count] : graph.References()) {
        if (count != 0) {
            std::printf("  !! %s still has %ld reference(s)\n", part.c_str(), count);
            allReturned = false;
        }
    }
    std::printf("  every reference on every filter, pin and enumerator returned: %s\n", allReturned ? "yes" : "NO");
    return allReturned;
}

// DllCanUnloadNow is asked first, because the next step may remove the DLL. The zero delay asks
// COM to unload it at once instead of after its usual grace period.
bool CheckUnloading()
{
    const LoadedServer server(DRIVER_STATE_SET);
    const HRESULT canUnload = server.CanUnloadNow();
    std::printf("  DllCanUnloadNow: %s\n", HresultName(canUnload).c_str());
    CoFreeUnusedLibrariesEx(0, 0);
    const bool unloaded = !server.Loaded();
    std::printf("  after CoFreeUnusedLibrariesEx(0, 0) the DLL is %s\n", unloaded ? "unloaded" : "STILL LOADED");
    return canUnload == S_OK && unloaded;
}

}  // namespace

Outcome RunRelayDemo(DWORD traceLevel)
{
    // Declared first so that it outlives the graph, the trace capture and the printer, which all
    // use it.
    EventLog log;
    TestGraph graph(log, Answers(), RENDERERS);

    std::printf("The driver's script, one answer per poll: level 0; 2; 3; 3 with a rescan request;\n"
                "a failed read; 1.\n\n");
    // The value is read once, at the handler's creation; it is taken away
    // again when the run is over, so that no later handler is traced.
    std::unique_ptr<ScopedTraceLevel> traceSetting;
    std::unique_ptr<DebugOutputCapture> traceLines;
    if (traceLevel > 0) {
        traceSetting = std::make_unique<ScopedTraceLevel>(traceLevel, OwnRegistryView());
        std::printf("Trace: TraceLevel %lu set under HKLM\\%ls (%s-bit view): %s\n"
                    "       its lines are marked | below.\n\n",
                    static_cast<unsigned long>(traceLevel), orvantek::TRACE_SETTING_KEY.Get(),
                    sizeof(void*) == 8 ? "64" : "32", HresultName(traceSetting->Result()).c_str());
        // Trace lines go into the same log as the other events, so the printer shows them in
        // sequence with the driver's reads.
        traceLines = std::make_unique<DebugOutputCapture>(
            [&log](const std::string& line) { log.Record(EventKind::DebugLine, line); });
    }
    std::printf("Timeline (seconds since the handler's creation):\n");
    // Attached before Build, so that the handler's creation, which sets the timeline's zero, is
    // seen.
    const TimelinePrinter printer(log);
    const HRESULT built = graph.Build();
    if (FAILED(built)) {
        std::printf("Could not %s: %s\n", graph.FailedStep().c_str(), HresultName(built).c_str());
        return Outcome::NotSetUp;
    }
    const LoadedServer server(DRIVER_STATE_SET);
    std::printf("            the registry names \"%s\" as the handler,\n"
                "            served by %s\n\n",
                WideToText(graph.Capture().Registration().name).c_str(), WideToText(server.Path()).c_str());
    PrintGraph(graph);

    bool onTime = true;
    {
        // Waits for one more read each time and stops at the first timeout.
        for (std::size_t read = 0; read < SCRIPT.size() && onTime; ++read) {
            onTime = log.WaitFor(EventKind::DriverRead, read + 1, READ_DEADLINE);
        }
        if (onTime) {
            // All scripted reads have been logged at this point, so the list cannot be empty.
            const Clock::time_point lastRead = OfKind(log.Events(), EventKind::DriverRead).back().time;
            std::this_thread::sleep_until(lastRead + RELEASE_AFTER_LAST_READ);
        } else {
            std::printf("  !! the driver was not read within %.0f s\n", Seconds(READ_DEADLINE));
        }
        // Released after a timeout too, so the checks below always look at a graph that has been
        // torn down.
        const ULONG graphLeft = graph.ReleaseGraph();
        std::printf("            graph released: its last Release returned %lu", static_cast<unsigned long>(graphLeft));
        if (const auto took = graph.Capture().HandlerReleaseDuration()) {
            std::printf("; the handler ended %.3f ms after its release, mid-wait", Seconds(*took) * 1000.0);
        }
        std::printf("\n\n");
        onTime = onTime && graphLeft == 0;
    }

    std::printf("Checks:\n");
    // Each verdict is stored before they are combined, so a failed check does not keep the later
    // ones from running and printing.
    const bool relayed = CheckRelay(log.Events(), graph.ExpectedReceivers());
    const bool returned = CheckReferences(graph);
    const bool unloaded = CheckUnloading();
    if (traceSetting) {
        // The capture ends before the registry value is removed; both pointers are set together,
        // so testing one is enough.
        traceLines.reset();
        traceSetting.reset();
        std::printf("  TraceLevel removed again\n");
    }
    return onTime && relayed && returned && unloaded ? Outcome::AsScripted : Outcome::NotAsScripted;
}

}  // namespace demo
