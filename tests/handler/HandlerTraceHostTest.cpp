// The handler's trace, switched on in the registry: what each level writes
// over one scripted run, that the relay's calls stay the same, and the
// settings and graph parts that must not break it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <memory>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "relay/PollLoop.h"
#include "tests/handler/AggregatedHandler.h"
#include "tests/handler/HostHandlerFixture.h"
#include "tests/handler/HostTraceLevel.h"
#include "testsupport/CallLog.h"
#include "testsupport/CaseName.h"
#include "testsupport/ReferenceCounts.h"
#include "testsupport/doubles/CopyProtectionSink.h"
#include "testsupport/doubles/FilterDouble.h"
#include "testsupport/doubles/GraphDouble.h"

namespace {

using hostplatform::HostFunction;
using hostplatform::TestClock;
using orvantek::POLL_INTERVAL_MS;

constexpr HRESULT DRIVER_FAILURE = HRESULT_FROM_WIN32(31);  // ERROR_GEN_FAILURE: 0x8007001F

// The capture filter, a renderer whose input pin is a sink, an overlay that
// is a sink itself, and an audio renderer that is none.
struct Graph {
    Graph()
    {
        for (testsupport::FilterDouble* filter : {&capture, &renderer, &overlay, &audio}) {
            graph.Add(*filter);
        }
        capture.AddPin("out", PINDIR_OUTPUT);
        rendererPin = &renderer.AddPin("in");
        testsupport::MakeSink(rendererPin->OfferPropertySet());
        overlay.AddPin("in");
        testsupport::MakeSink(overlay.OfferPropertySet());
        audio.AddPin("in");
        proxy.AnswerFilterQueriesWith(&capture);
    }

    testsupport::GraphDouble graph;
    testsupport::FilterDouble capture{"capture"};
    testsupport::FilterDouble renderer{"renderer"};
    testsupport::FilterDouble overlay{"overlay"};
    testsupport::FilterDouble audio{"audio"};
    testsupport::PinDouble* rendererPin = nullptr;
    testsupport::AggregatingOuter proxy;
};

struct Poll {
    HRESULT result;
    ULONG word;
    std::function<void(Graph&)> before = nullptr;  // changes made to the graph before the poll
};

// Every event of the trace: a failed read, the first good read, a scan,
// level changes, a failed Set and its retry, a run of failed reads, the
// read that comes back asking for a rescan.
const std::vector<Poll> SCRIPT = {
    {DRIVER_FAILURE, 0},  // 1: a failed read before any good one
    {S_OK, 2},            // 2: the first good read, a scan, level 2
    {S_OK, 2},            // 3: steady
    {S_OK, 3, [](Graph& graph) { graph.overlay.PropertySet()->ScriptSet({E_FAIL}); }},  // 4: the overlay refuses 3
    {S_OK, 3},                                                                          // 5: 3 sent to both again
    {DRIVER_FAILURE, 0},                                                                // 6: a run of two failed reads
    {DRIVER_FAILURE, 0},                                                                // 7
    {S_OK, orvantek::STATE_RESCAN_FLAG | 1},                                            // 8: back, with a rescan asked
};

struct ScriptRun {
    bool completed = false;
    std::vector<std::string> lines;
    std::vector<std::vector<std::string>> calls;  // per thread: the creating one, then the worker
    testsupport::ReferenceCounts referenceChanges;
    std::vector<ULONG> rendererLevels;
    std::vector<ULONG> overlayLevels;
};

class HandlerTrace : public tests::HostHandlerFixture {
protected:
    void SetUp() override
    {
        HostHandlerFixture::SetUp();
        TestClock::Enable();
    }

    // One handler over the script on the test clock, polled POLL_INTERVAL_MS
    // apart, then released. `prepare` sets up the registry and the graph.
    ScriptRun RunScript(const std::function<void(Graph&)>& prepare, const std::vector<Poll>& script = SCRIPT)
    {
        ScriptRun run;
        const int taskMemoryBefore = hostplatform::OutstandingTaskMemory();
        Graph graph;
        prepare(graph);
        const testsupport::OwnershipCheck ownership(graph.graph);
        hostplatform::ClearDebugOutput();
        {
            const testsupport::CallLog log;
            HRESULT result = E_UNEXPECTED;
            if (tests::Aggregate(graph.proxy, &result) == nullptr || !TestClock::WaitForSleepers(1)) {
                ADD_FAILURE() << "the handler did not start: " << result;
                return run;
            }
            for (const Poll& poll : script) {
                if (poll.before) {
                    poll.before(graph);
                }
                graph.proxy.SetDriverAnswer(poll.result, poll.word);
                TestClock::Advance(POLL_INTERVAL_MS);
                if (!TestClock::WaitForSleepers(1)) {
                    ADD_FAILURE() << "the worker did not come back to its wait";
                    TestClock::Disable();
                    graph.proxy.ReleaseInner();
                    EXPECT_TRUE(WorkersHaveLeft()) << "the worker never left the module";
                    return run;
                }
            }
            EXPECT_EQ(graph.proxy.ReleaseInner(), 0u);
            EXPECT_TRUE(WorkersHaveLeft()) << "the worker never left the module";
            run.calls = log.CallsPerThread();
        }
        run.completed = true;
        run.lines = hostplatform::DebugOutput();
        run.referenceChanges = ownership.Changes();
        run.rendererLevels = graph.rendererPin->PropertySet()->SentValues();
        run.overlayLevels = graph.overlay.PropertySet()->SentValues();
        EXPECT_EQ(hostplatform::OpenRegistryKeyCount(), 0) << "a registry key was left open";
        EXPECT_EQ(hostplatform::OutstandingTaskMemory(), taskMemoryBefore) << "a pin id was not freed";
        return run;
    }

    static void NoSetting(Graph&) {}
};

// The lines without their common start, which is checked apart.
std::vector<std::string> Bodies(const std::vector<std::string>& lines, const std::string& prefix)
{
    std::vector<std::string> bodies;
    for (const std::string& line : lines) {
        EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
        EXPECT_LE(line.size(), 256u) << line;
        EXPECT_EQ(line.back(), '\n') << line;
        bodies.push_back(line.substr(prefix.size(), line.size() - prefix.size() - 1));
    }
    return bodies;
}

// "orvmvb <this process> h<n>: " of the first line, whatever n is.
std::string PrefixOf(const std::vector<std::string>& lines)
{
    const std::regex prefix("^orvmvb " + std::to_string(getpid()) + " h[1-9][0-9]*: ");
    std::smatch match;
    if (lines.empty() || !std::regex_search(lines[0], match, prefix)) {
        ADD_FAILURE() << "no line starts with the trace's prefix";
        return "?";
    }
    return match.str();
}

// The worker's thread id is the platform's; only its place is checked.
std::string WithoutThreadId(const std::string& body)
{
    return std::regex_replace(body, std::regex("worker thread [1-9][0-9]*$"), "worker thread <id>");
}

// The calls the relay makes itself, per thread: without the naming calls the
// trace adds (QueryFilterInfo beyond the capture filter's, QueryPinInfo,
// QueryId) and without reference counting, which is checked by the counts
// instead.
std::vector<std::vector<std::string>> RelayCalls(const std::vector<std::vector<std::string>>& threads)
{
    std::vector<std::vector<std::string>> relay;
    for (const std::vector<std::string>& calls : threads) {
        relay.emplace_back();
        for (const std::string& call : calls) {
            const bool naming =
                (call.find(".QueryFilterInfo") != std::string::npos && call.rfind("capture.", 0) != 0) ||
                call.find(".QueryPinInfo") != std::string::npos || call.find(".QueryId") != std::string::npos;
            const bool counting =
                call.find(".AddRef") != std::string::npos || call.find(".Release") != std::string::npos;
            if (!naming && !counting) {
                relay.back().push_back(call);
            }
        }
    }
    return relay;
}

struct Expected {
    int level;  // the lowest trace level that writes it
    const char* body;
};

const std::vector<Expected> SCRIPT_LINES = {
    {1, "created, trace level <level>, worker thread <id>"},
    {2, "poll 1: read failed 0x8007001F"},
    {1, "driver read failed 0x8007001F"},
    {2, "poll 2: word 0x00000002"},
    {1, "first good read: word 0x00000002, level 2"},
    {1, "sink 1: filter \"renderer\", pin \"in\" named \"renderer.in\""},
    {1, "sink 2: filter \"overlay\" itself"},
    {1, "scan: 4 filters and 4 pins walked, 2 sinks held (0x00000000)"},
    {1, "level 0 -> 2: 2 of 2 sinks reached"},
    {2, "poll 3: word 0x00000002"},
    {2, "poll 4: word 0x00000003"},
    {1, "sink 2: set level 3 failed 0x80004005"},
    {1, "level 2 -> 3: 1 of 2 sinks reached, sent again next poll"},
    {2, "poll 5: word 0x00000003"},
    {1, "level 2 -> 3: 2 of 2 sinks reached"},
    {2, "poll 6: read failed 0x8007001F"},
    {1, "driver read failed 0x8007001F"},
    {2, "poll 7: read failed 0x8007001F"},
    {2, "poll 8: word 0x80000001"},
    {1, "driver read back after 2 failed: word 0x80000001, level 1, rescan asked"},
    {1, "sink 1: filter \"renderer\", pin \"in\" named \"renderer.in\""},
    {1, "sink 2: filter \"overlay\" itself"},
    {1, "scan: 4 filters and 4 pins walked, 2 sinks held (0x00000000)"},
    {1, "level 3 -> 0: 2 of 2 sinks reached"},
    {1, "level 0 -> 1: 2 of 2 sinks reached"},
    {1, "ended after 8 polls, alive 40000 ms"},
};

class HandlerTraceLevel : public HandlerTrace, public testing::WithParamInterface<int> {};

TEST_P(HandlerTraceLevel, WritesEachEventOfItsLevelAndTheRelayStaysTheSame)
{
    const int level = GetParam();
    const ScriptRun untraced = RunScript(NoSetting);
    const ScriptRun traced = RunScript([level](Graph&) { ASSERT_TRUE(tests::WriteTraceLevel(level)); });
    ASSERT_TRUE(untraced.completed && traced.completed);
    EXPECT_THAT(untraced.lines, testing::IsEmpty());

    std::vector<std::string> expected;
    for (const Expected& line : SCRIPT_LINES) {
        if (level >= line.level) {
            expected.push_back(std::regex_replace(line.body, std::regex("<level>"), std::to_string(level)));
        }
    }
    std::vector<std::string> bodies = Bodies(traced.lines, PrefixOf(traced.lines));
    if (!bodies.empty()) {
        bodies[0] = WithoutThreadId(bodies[0]);
    }
    EXPECT_EQ(bodies, expected);

    EXPECT_EQ(RelayCalls(traced.calls), RelayCalls(untraced.calls));
    // Level 3 reached the renderer on the poll that the overlay refused it,
    // and both on the next: a level that missed one sink is sent to all again.
    EXPECT_EQ(traced.rendererLevels, (std::vector<ULONG>{2, 3, 3, 0, 1}));
    EXPECT_EQ(traced.overlayLevels, (std::vector<ULONG>{2, 3, 3, 0, 1}));
    EXPECT_EQ(traced.rendererLevels, untraced.rendererLevels);
    EXPECT_EQ(traced.overlayLevels, untraced.overlayLevels);
    EXPECT_TRUE(traced.referenceChanges.empty()) << testing::PrintToString(traced.referenceChanges);
    // The setting is read once, at creation: one key opened per run, one
    // value read in the traced one.
    EXPECT_EQ(hostplatform::CallCount(HostFunction::RegOpenKeyExW), 2);
    EXPECT_EQ(hostplatform::CallCount(HostFunction::RegQueryValueExW), 1);
}

// Above 2 there is nothing more to write.
INSTANTIATE_TEST_SUITE_P(Levels, HandlerTraceLevel, testing::Values(1, 2, 3));

struct OffSetting {
    const char* name;
    std::function<void()> apply;
};

void PrintTo(const OffSetting& setting, std::ostream* out)
{
    *out << setting.name;
}

class HandlerTraceOff : public HandlerTrace, public testing::WithParamInterface<OffSetting> {};

// Whatever keeps the trace off, the handler does exactly what it does with
// no setting at all, call for call, apart from its one registry read.
TEST_P(HandlerTraceOff, WritesNothingAndMakesTheSameCallsAsWithoutTheSetting)
{
    const ScriptRun untraced = RunScript(NoSetting);
    const ScriptRun off = RunScript([](Graph&) { GetParam().apply(); });
    ASSERT_TRUE(untraced.completed && off.completed);
    EXPECT_THAT(off.lines, testing::IsEmpty());
    EXPECT_EQ(off.calls, untraced.calls);
    EXPECT_TRUE(off.referenceChanges.empty());
    // One read at creation; no clock, no process id, no naming, no text.
    EXPECT_EQ(hostplatform::CallCount(HostFunction::RegOpenKeyExW), 2) << "one per run";
    EXPECT_LE(hostplatform::CallCount(HostFunction::RegQueryValueExW), 2);
    EXPECT_EQ(hostplatform::CallCount(HostFunction::GetTickCount), 0);
    EXPECT_EQ(hostplatform::CallCount(HostFunction::GetCurrentProcessId), 0);
    EXPECT_EQ(hostplatform::CallCount(HostFunction::CoTaskMemFree), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, HandlerTraceOff,
    testing::Values(OffSetting{"NoValue",
                               [] {
                                   orvantek::RegistryKey key;
                                   ASSERT_TRUE(tests::CreateTraceKey(key));
                               }},
                    OffSetting{"Zero", [] { ASSERT_TRUE(tests::WriteTraceLevel(0)); }},
                    OffSetting{"String",
                               [] {
                                   ASSERT_TRUE(tests::WriteTraceSetting(REG_SZ, {'1', 0, 0, 0}));
                               }},
                    OffSetting{"Binary",
                               [] {
                                   ASSERT_TRUE(tests::WriteTraceSetting(REG_BINARY, {1, 0, 0, 0}));
                               }},
                    OffSetting{"ShortDword",
                               [] {
                                   ASSERT_TRUE(tests::WriteTraceSetting(REG_DWORD, {1, 0}));
                               }},
                    OffSetting{"LongDword",
                               [] {
                                   ASSERT_TRUE(tests::WriteTraceSetting(REG_DWORD, {1, 0, 0, 0, 0, 0, 0, 0}));
                               }},
                    OffSetting{"Qword",
                               [] {
                                   ASSERT_TRUE(tests::WriteTraceSetting(REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0}));
                               }},
                    OffSetting{"KeyUnreadable",
                               [] {
                                   ASSERT_TRUE(tests::WriteTraceLevel(1));
                                   hostplatform::FailCall(HostFunction::RegOpenKeyExW, 1, ERROR_ACCESS_DENIED);
                               }},
                    OffSetting{"ValueUnreadable",
                               [] {
                                   ASSERT_TRUE(tests::WriteTraceLevel(1));
                                   hostplatform::FailCall(HostFunction::RegQueryValueExW, 1, ERROR_ACCESS_DENIED);
                               }}),
    testsupport::CaseName());

// A failing naming call shows in the sink's line; the scan goes on as if it
// had not been made.
struct NamingFailure {
    const char* name;
    std::function<void(Graph&)> apply;
    const char* sinkLine;
};

void PrintTo(const NamingFailure& failure, std::ostream* out)
{
    *out << failure.name;
}

class HandlerTraceNaming : public HandlerTrace, public testing::WithParamInterface<NamingFailure> {};

TEST_P(HandlerTraceNaming, ShowsInTheSinksLineAndTheRelayGoesOn)
{
    const std::vector<Poll> oneScan = {{S_OK, 2}, {S_OK, 3}};
    const ScriptRun untraced = RunScript(NoSetting, oneScan);
    const ScriptRun traced = RunScript(
        [](Graph& graph) {
            ASSERT_TRUE(tests::WriteTraceLevel(1));
            GetParam().apply(graph);
        },
        oneScan);
    ASSERT_TRUE(untraced.completed && traced.completed);
    const std::vector<std::string> bodies = Bodies(traced.lines, PrefixOf(traced.lines));
    ASSERT_GE(bodies.size(), 4u);
    EXPECT_EQ(bodies[2], GetParam().sinkLine);
    EXPECT_EQ(bodies[3], "sink 2: filter \"overlay\" itself");
    EXPECT_EQ(RelayCalls(traced.calls), RelayCalls(untraced.calls));
    EXPECT_EQ(traced.rendererLevels, (std::vector<ULONG>{2, 3}));
    EXPECT_EQ(traced.overlayLevels, (std::vector<ULONG>{2, 3}));
    EXPECT_TRUE(traced.referenceChanges.empty()) << testing::PrintToString(traced.referenceChanges);
}

const std::string LONG_NAME(200, 'N');

INSTANTIATE_TEST_SUITE_P(
    Failures, HandlerTraceNaming,
    testing::Values(
        NamingFailure{"QueryFilterInfo", [](Graph& graph) { graph.renderer.AnswerQueryFilterInfo(E_FAIL); },
                      "sink 1: filter name failed 0x80004005, pin \"in\" named \"renderer.in\""},
        NamingFailure{"QueryId", [](Graph& graph) { graph.rendererPin->FailQueryId(E_NOTIMPL); },
                      "sink 1: filter \"renderer\", pin id failed 0x80004001 named \"renderer.in\""},
        // Names longer than shown are cut; the line stays within its bound.
        NamingFailure{
            "LongId", [](Graph& graph) { graph.rendererPin->AnswerQueryId(LONG_NAME); },
            "sink 1: filter \"renderer\", pin \"NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN"
            "...\" named \"renderer.in\""}),
    testsupport::CaseName());

// A scan that cannot walk the graph says why; the level still moves on the
// empty list, as it does untraced.
struct StoppedScan {
    const char* name;
    std::function<void(Graph&)> apply;
    const char* scanLine;
};

void PrintTo(const StoppedScan& stopped, std::ostream* out)
{
    *out << stopped.name;
}

class HandlerTraceStoppedScan : public HandlerTrace, public testing::WithParamInterface<StoppedScan> {};

TEST_P(HandlerTraceStoppedScan, SaysWhyAndTheRelayGoesOn)
{
    const std::vector<Poll> oneScan = {{S_OK, 2}};
    const ScriptRun untraced = RunScript([](Graph& graph) { GetParam().apply(graph); }, oneScan);
    const ScriptRun traced = RunScript(
        [](Graph& graph) {
            ASSERT_TRUE(tests::WriteTraceLevel(1));
            GetParam().apply(graph);
        },
        oneScan);
    ASSERT_TRUE(untraced.completed && traced.completed);
    std::vector<std::string> bodies = Bodies(traced.lines, PrefixOf(traced.lines));
    ASSERT_FALSE(bodies.empty());
    bodies[0] = WithoutThreadId(bodies[0]);
    EXPECT_EQ(bodies,
              (std::vector<std::string>{"created, trace level 1, worker thread <id>",
                                        "first good read: word 0x00000002, level 2", GetParam().scanLine,
                                        "level 0 -> 2: 0 of 0 sinks reached", "ended after 1 poll, alive 5000 ms"}));
    EXPECT_EQ(traced.calls, untraced.calls);
    EXPECT_TRUE(traced.referenceChanges.empty()) << testing::PrintToString(traced.referenceChanges);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, HandlerTraceStoppedScan,
    testing::Values(StoppedScan{"NoCaptureFilter", [](Graph& graph) { graph.proxy.AnswerFilterQueriesWith(nullptr); },
                                "scan stopped: no capture filter (0x8000FFFF)"},
                    StoppedScan{"CaptureFilterInNoGraph",
                                [](Graph& graph) { graph.capture.JoinFilterGraph(nullptr, nullptr); },
                                "scan stopped: the capture filter is in no graph (0x8000FFFF)"},
                    StoppedScan{"FiltersNotEnumerable",
                                [](Graph& graph) { graph.graph.AnswerEnumFilters(E_ACCESSDENIED, false); },
                                "scan stopped: the graph's filters cannot be enumerated (0x80070005)"}),
    testsupport::CaseName());

TEST_F(HandlerTrace, CutsOverlongFilterAndPinNamesAndKeepsTheLineWithinItsBound)
{
    testsupport::GraphDouble graph;
    testsupport::FilterDouble capture("capture");
    // Longer than FILTER_INFO's 128 characters: the double cuts it to 127.
    testsupport::FilterDouble renderer(std::string(300, 'F'));
    graph.Add(capture);
    graph.Add(renderer);
    testsupport::PinDouble& pin = renderer.AddPin(std::string(300, 'P'));
    testsupport::MakeSink(pin.OfferPropertySet());
    pin.AnswerQueryId(std::string(300, 'I'));
    const testsupport::OwnershipCheck ownership(graph);
    ASSERT_TRUE(tests::WriteTraceLevel(1));

    const int taskMemoryBefore = hostplatform::OutstandingTaskMemory();
    testsupport::AggregatingOuter proxy;
    proxy.AnswerFilterQueriesWith(&capture);
    proxy.SetDriverAnswer(S_OK, 2);
    HRESULT result = E_UNEXPECTED;
    ASSERT_NE(tests::Aggregate(proxy, &result), nullptr);
    ASSERT_TRUE(TestClock::WaitForSleepers(1));
    TestClock::Advance(POLL_INTERVAL_MS);
    ASSERT_TRUE(TestClock::WaitForSleepers(1));
    EXPECT_EQ(proxy.ReleaseInner(), 0u);
    ASSERT_TRUE(WorkersHaveLeft()) << "the worker never left the module";

    const std::vector<std::string> lines = hostplatform::DebugOutput();
    const std::string prefix = PrefixOf(lines);
    ASSERT_GE(lines.size(), 3u);
    // The pin's name is its filter's and its own, cut by the double to 127
    // characters: all of them the filter's.
    const std::string cutName = "\"" + std::string(64, 'F') + "...\"";
    const std::string whole =
        prefix + "sink 1: filter " + cutName + ", pin \"" + std::string(64, 'I') + "...\" named " + cutName + "\n";
    // With a long process id and handler number the line itself is cut too.
    const std::string expected = whole.size() <= 256 ? whole : whole.substr(0, 252) + "...\n";
    EXPECT_EQ(lines[2], expected);
    EXPECT_EQ(pin.PropertySet()->SentValues(), std::vector<ULONG>{2});
    EXPECT_TRUE(ownership.Changes().empty());
    EXPECT_EQ(hostplatform::OutstandingTaskMemory(), taskMemoryBefore);
}

// S_FALSE from a sink is a success: the level reached it, and it is not
// sent again on the next poll.
TEST_F(HandlerTrace, CountsASinkThatAnswersSFalseAsReached)
{
    const ScriptRun run = RunScript(
        [](Graph& graph) {
            ASSERT_TRUE(tests::WriteTraceLevel(1));
            graph.overlay.PropertySet()->AnswerSet(S_FALSE);
        },
        {{S_OK, 2}, {S_OK, 2}});
    ASSERT_TRUE(run.completed);
    EXPECT_THAT(Bodies(run.lines, PrefixOf(run.lines)), testing::Contains("level 0 -> 2: 2 of 2 sinks reached"));
    EXPECT_EQ(run.overlayLevels, std::vector<ULONG>{2});
}

TEST_F(HandlerTrace, TellsTwoHandlersOfOneProcessApart)
{
    ASSERT_TRUE(tests::WriteTraceLevel(1));
    testsupport::AggregatingOuter first;
    testsupport::AggregatingOuter second;
    HRESULT result = E_UNEXPECTED;
    ASSERT_NE(tests::Aggregate(first, &result), nullptr);
    ASSERT_NE(tests::Aggregate(second, &result), nullptr);
    EXPECT_EQ(first.ReleaseInner(), 0u);
    EXPECT_EQ(second.ReleaseInner(), 0u);

    const std::vector<std::string> lines = hostplatform::DebugOutput();
    ASSERT_EQ(lines.size(), 4u);
    const std::string firstPrefix = PrefixOf({lines[0]});
    const std::string secondPrefix = PrefixOf({lines[1]});
    EXPECT_NE(firstPrefix, secondPrefix);
    EXPECT_EQ(lines[2], firstPrefix + "ended after 0 polls, alive 0 ms\n");
    EXPECT_EQ(lines[3], secondPrefix + "ended after 0 polls, alive 0 ms\n");
}

}  // namespace
