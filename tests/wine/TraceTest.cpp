// The handler's trace on the real DLL under Wine: TraceLevel written in the
// prefix's registry, the lines caught in-process by the vectored handler.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/CaseName.h"
#include "testsupport/windows/doubles/CaptureFilterDouble.h"
#include "testsupport/windows/doubles/CopyProtectionSupport.h"
#include "testsupport/windows/doubles/KsIdentifiers.h"
#include "testsupport/windows/doubles/TestGraph.h"
#include "testsupport/windows/harness/DebugOutputCapture.h"
#include "testsupport/windows/harness/ScopedTraceLevel.h"

namespace tests {
namespace {

using namespace std::chrono_literals;
using testsupport::windows::CaptureFilterDouble;
using testsupport::windows::Clock;
using testsupport::windows::CopyProtectionSupport;
using testsupport::windows::DebugOutputCapture;
using testsupport::windows::DRIVER_RESCAN_FLAG;
using testsupport::windows::DriverAnswer;
using testsupport::windows::EventKind;
using testsupport::windows::EventLog;
using testsupport::windows::OtherRegistryView;
using testsupport::windows::OwnRegistryView;
using testsupport::windows::RendererLayout;
using testsupport::windows::ScopedTraceLevel;
using testsupport::windows::TestGraph;

// ExpectedLines spells this value out as text, so the two must change together.
constexpr HRESULT DRIVER_FAILURE = HRESULT_FROM_WIN32(ERROR_GEN_FAILURE);  // 0x8007001F

// The lines of each handler, by the start that names it, in order of creation.
std::vector<std::vector<std::string>> LinesByHandler(const std::vector<std::string>& lines)
{
    // Matches a start such as "orvmvb 1234 h1: ", with this process's own id. Lines that begin
    // otherwise are skipped rather than reported.
    const std::regex prefix("^orvmvb " + std::to_string(GetCurrentProcessId()) + " h[1-9][0-9]*: ");
    std::vector<std::string> prefixes;
    std::vector<std::vector<std::string>> handlers;
    for (const std::string& line : lines) {
        std::smatch match;
        if (!std::regex_search(line, match, prefix)) {
            continue;
        }
        // A linear search for the slot of this prefix; an unknown one gets the next slot in both
        // vectors, which therefore stay the same length. Slots follow first appearance, which is
        // order of creation as long as each handler writes a line when created.
        std::size_t handler = 0;
        while (handler < prefixes.size() && prefixes[handler] != match.str()) {
            ++handler;
        }
        if (handler == prefixes.size()) {
            prefixes.push_back(match.str());
            handlers.emplace_back();
        }
        EXPECT_LE(line.size(), 256u);
        EXPECT_EQ(line.back(), '\n');
        // Cuts off the prefix and the final newline: a line of 40 characters with a prefix of 15
        // leaves the 24 between them.
        handlers[handler].push_back(line.substr(match.length(), line.size() - match.length() - 1));
    }
    return handlers;
}

// A wrong count does not stop the comparison, so the first line that differs is still shown. A
// pattern has to match its whole line, not a part of it.
void ExpectLinesMatch(const std::vector<std::string>& bodies, const std::vector<std::string>& patterns)
{
    EXPECT_EQ(bodies.size(), patterns.size()) << testing::PrintToString(bodies);
    for (std::size_t i = 0; i < bodies.size() && i < patterns.size(); ++i) {
        EXPECT_TRUE(std::regex_match(bodies[i], std::regex(patterns[i])))
            << "line " << i + 1 << ": " << bodies[i] << "\n  expected: " << patterns[i];
    }
}

// A regular expression that matches `text` as it stands.
std::string Literal(const std::string& text)
{
    // In the replacement, $& stands for the character matched, so each special character gets a
    // backslash before it: "Video Renderer.In" becomes "Video Renderer\.In".
    return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

// A level of 0 is written to the registry as a value, unlike -1, which leaves the view without
// one.
struct ViewCase {
    const char* name;
    int ownLevel;    // -1: no value in that view
    int otherLevel;  // -1: no value in that view
    bool traced;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const ViewCase& tested, std::ostream* out)
{
    *out << tested.name;
}

class TraceSettingView : public testing::TestWithParam<ViewCase> {};

// A 64-bit handler reads the 64-bit view and a 32-bit one the 32-bit view
// (Wow6432Node), by the registry's own redirection.
TEST_P(TraceSettingView, IsReadFromTheHandlersOwnView)
{
    const ViewCase& tested = GetParam();
    // Declared out here so that the settings outlive the blocks that make them and are still in
    // place when the handler is created.
    std::unique_ptr<ScopedTraceLevel> own;
    std::unique_ptr<ScopedTraceLevel> other;
    if (tested.ownLevel >= 0) {
        own = std::make_unique<ScopedTraceLevel>(tested.ownLevel, OwnRegistryView());
        ASSERT_HRESULT_SUCCEEDED(own->Result());
    }
    if (tested.otherLevel >= 0) {
        other = std::make_unique<ScopedTraceLevel>(tested.otherLevel, OtherRegistryView());
        ASSERT_HRESULT_SUCCEEDED(other->Result());
    }
    // Set up before the handler exists, or its "created" line would be missed.
    const DebugOutputCapture debugOutput;
    ASSERT_TRUE(debugOutput.Active());
    {
        // The block ends the handler before the lines are read, so that its "ended" line is among
        // them.
        EventLog log;
        CaptureFilterDouble capture(log, "Capture", {{S_OK, 0}});
        capture.AddRef();  // the application's
        ASSERT_EQ(capture.CreateHandler(), S_OK);
        EXPECT_EQ(capture.Release(), 0u);  // the proxy's end releases the handler
    }
    const auto handlers = LinesByHandler(debugOutput.Lines());
    if (!tested.traced) {
        // Looks at all captured lines, not just those with a known prefix, so a line in another
        // form fails the case too.
        EXPECT_THAT(debugOutput.Lines(), testing::IsEmpty());
        return;
    }
    ASSERT_EQ(handlers.size(), 1u) << testing::PrintToString(debugOutput.Lines());
    // The handler goes long before its first poll is due, hence 0 polls. In BothViews the views
    // hold 2 and 1, so the level in the first line tells which of them was read.
    ExpectLinesMatch(handlers[0],
                     {"created, trace level " + std::to_string(tested.ownLevel) + ", worker thread [1-9][0-9]*",
                      "ended after 0 polls, alive [0-9]+ ms"});
}

INSTANTIATE_TEST_SUITE_P(Wine, TraceSettingView,
                         testing::Values(ViewCase{"OwnViewOnly", 1, -1, true}, ViewCase{"BothViews", 2, 1, true},
                                         ViewCase{"OtherViewOnly", -1, 1, false},
                                         ViewCase{"OffInOwnViewOnInTheOther", 0, 2, false}),
                         testsupport::CaseName());

const std::vector<RendererLayout> GRAPH = {
    {"Video Renderer", CopyProtectionSupport::Refusing(), {{"In", CopyProtectionSupport::Accepting(), true}}, false},
    {"Overlay", CopyProtectionSupport::Accepting(), {}, true},
};

// A failure first, then the first good read, then the same word again, which should cause no
// event, and last a rescan together with a new level.
const std::vector<DriverAnswer> SCRIPT = {
    {DRIVER_FAILURE, 0},
    {S_OK, 2},
    {S_OK, 2},
    {S_OK, DRIVER_RESCAN_FLAG | 3},
};

// The sink lines of one scan, in the graph's own enumeration order.
std::vector<std::string> SinkLines(const TestGraph& graph)
{
    // The receiver "Video Renderer.In" in first place gives: sink 1: filter "Video Renderer", pin
    // "In" named "Video Renderer.In". "Overlay" has no dot and gives: sink 2: filter "Overlay"
    // itself. The split is at the first dot, so a filter name in these graphs must not contain
    // one.
    std::vector<std::string> lines;
    int place = 0;
    for (const std::string& receiver : graph.ExpectedReceivers()) {
        std::string line = "sink " + std::to_string(++place) + ": filter \"";
        const auto dot = receiver.find('.');
        if (dot == std::string::npos) {
            line.append(receiver).append("\" itself");
        } else {
            line.append(receiver, 0, dot).append("\", pin \"").append(receiver, dot + 1, std::string::npos);
            line.append("\" named \"").append(receiver).append("\"");
        }
        lines.push_back(Literal(line));
    }
    return lines;
}

// The lines that SCRIPT should cause, in order. With two sinks, level 1 gives 13 lines, and level
// 2 adds one for each of the four polls, 17 in all.
std::vector<std::string> ExpectedLines(int level, const TestGraph& graph)
{
    const std::vector<std::string> sinks = SinkLines(graph);
    const std::string scan = R"(scan: [0-9]+ filters and [0-9]+ pins walked, )" + std::to_string(sinks.size()) +
                             R"( sinks held \(0x00000000\))";
    const std::string reached =
        ": " + std::to_string(sinks.size()) + " of " + std::to_string(sinks.size()) + " sinks reached";
    std::vector<std::string> lines = {"created, trace level " + std::to_string(level) + ", worker thread [1-9][0-9]*"};
    // Adds a line if the handler's level is at least the one from which that line is written.
    auto add = [&lines, level](int from, const std::string& line) {
        if (level >= from) {
            lines.push_back(line);
        }
    };
    add(2, "poll 1: read failed 0x8007001F");
    add(1, "driver read failed 0x8007001F");
    add(2, "poll 2: word 0x00000002");
    add(1, "first good read: word 0x00000002, level 2");
    // Added without a check of the level, which holds for levels of 1 and up, the ones used here.
    lines.insert(lines.end(), sinks.begin(), sinks.end());
    add(1, scan);
    add(1, "level 0 -> 2" + reached);
    add(2, "poll 3: word 0x00000002");
    // The rescan flag on top of level 3: the graph is walked again, and the sinks get 0 before
    // they get 3.
    add(2, "poll 4: word 0x80000003");
    lines.insert(lines.end(), sinks.begin(), sinks.end());
    add(1, scan);
    add(1, "level 2 -> 0" + reached);
    add(1, "level 0 -> 3" + reached);
    add(1, "ended after 4 polls, alive [0-9]+ ms");
    return lines;
}

// Two handlers in one process, one at each level, over the same script in
// graphs of their own: each writes its events under its own name.
TEST(TracedScenario, WritesEveryEventAtLevelOneAndEveryPollAtLevelTwo)
{
    const DebugOutputCapture debugOutput;
    ASSERT_TRUE(debugOutput.Active());
    const int levels[] = {1, 2};
    std::vector<std::unique_ptr<EventLog>> logs;
    std::vector<std::unique_ptr<TestGraph>> graphs;
    for (const int level : levels) {
        // Read once, at the handler's creation: the next one may differ.
        const ScopedTraceLevel setting(level, OwnRegistryView());
        ASSERT_HRESULT_SUCCEEDED(setting.Result());
        logs.push_back(std::make_unique<EventLog>());
        graphs.push_back(std::make_unique<TestGraph>(*logs.back(), SCRIPT, GRAPH));
        ASSERT_EQ(graphs.back()->Build(), S_OK) << "while trying to " << graphs.back()->FailedStep();
    }
    for (const auto& log : logs) {
        // Four reads at 5 s each take about 20 s, which leaves 10 s for a slow machine. A miss is
        // not fatal, so the graphs are still released below.
        EXPECT_TRUE(log->WaitFor(EventKind::DriverRead, SCRIPT.size(), 30s));
    }
    // Inside the wait after the last read, whose work is long done.
    std::this_thread::sleep_for(2500ms);
    // Released before the lines are read, so that each handler has written its "ended" line.
    for (const auto& graph : graphs) {
        EXPECT_EQ(graph->ReleaseGraph(), 0u);
    }

    const auto handlers = LinesByHandler(debugOutput.Lines());
    ASSERT_EQ(handlers.size(), 2u) << testing::PrintToString(debugOutput.Lines());
    // The graphs were built one after another, so handler i belongs to levels[i] and graphs[i];
    // the check of the size above keeps the index in range.
    for (std::size_t i = 0; i < handlers.size(); ++i) {
        SCOPED_TRACE("trace level " + std::to_string(levels[i]));
        ExpectLinesMatch(handlers[i], ExpectedLines(levels[i], *graphs[i]));
    }
    for (const auto& graph : graphs) {
        for (const auto& [part, count] : graph->References()) {
            EXPECT_EQ(count, 0) << part;
        }
    }
    // For the README's example: the lines as the debugger received them.
    for (const std::string& line : debugOutput.Lines()) {
        // Each line brings its own newline, so the format has none.
        std::printf("[ captured ] %s", line.c_str());
    }
}

}  // namespace
}  // namespace tests
