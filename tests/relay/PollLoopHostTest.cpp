#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/MacrovisionBroadcast.h"
#include "hostplatform/TestHooks.h"
#include "relay/PollLoop.h"
#include "tests/relay/SinkNames.h"
#include "testsupport/CaseName.h"
#include "testsupport/ReferenceCounts.h"
#include "testsupport/doubles/DriverStateDouble.h"
#include "testsupport/doubles/FilterDouble.h"
#include "testsupport/doubles/GraphDouble.h"
#include "testsupport/doubles/PropertySetDouble.h"

namespace {

using hostplatform::HostFunction;
using hostplatform::TestClock;
using orvantek::POLL_INTERVAL_MS;
using orvantek::STATE_RESCAN_FLAG;
using testsupport::DriverStateAnswer;
using testsupport::FilterDouble;
using testsupport::PropertySetDouble;
using testsupport::ReferenceCounts;

// The capture filter, given to the loop as the handler took it at creation, is
// in a graph with two sinks: a renderer's pin and an overlay filter itself. The
// loop runs on its own thread in virtual time; after every test it has ended
// and every count is back where it was.
class PollLoopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        hostplatform::Reset();
        TestClock::Enable();
        stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        ASSERT_NE(stopEvent, nullptr);
        context.stopEvent = stopEvent;
        graph.Add(capture);
        graph.Add(renderer);
        graph.Add(overlay);
        tests::MakeSink(rendererSink);
        tests::MakeSink(overlaySink);
    }

    void TearDown() override
    {
        if (worker.joinable()) {
            stopRequested = true;
            SetEvent(stopEvent);
            worker.join();
        }
        EXPECT_EQ(ownership.Changes(), ReferenceCounts{});
        CloseHandle(stopEvent);
        TestClock::Disable();
        hostplatform::Reset();
    }

    void Launch()
    {
        worker = std::thread([this] {
            orvantek::PollLoop(context);
            loopEnded.set_value();
        });
    }

    // Starts the loop and returns once it waits for its first poll.
    void Start()
    {
        Launch();
        ASSERT_TRUE(TestClock::WaitForSleepers(1)) << "the loop never waited";
    }

    // For a loop that must end by itself, with no more time passing on the
    // test clock. One that does not is ended, so that the test fails instead
    // of hanging.
    void ExpectLoopEnds()
    {
        const bool ended = loopEnded.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        EXPECT_TRUE(ended) << "the loop is still running";
        if (!ended) {
            stopRequested = true;
            SetEvent(stopEvent);
        }
        worker.join();
    }

    // Lets exactly one poll happen and returns once the loop waits again.
    void Poll()
    {
        TestClock::Advance(POLL_INTERVAL_MS);
        ASSERT_TRUE(TestClock::WaitForSleepers(1)) << "the loop did not come back to its wait";
    }

    testsupport::GraphDouble graph;
    FilterDouble capture{"capture"};
    FilterDouble renderer{"renderer"};
    FilterDouble overlay{"overlay"};
    PropertySetDouble& rendererSink = renderer.AddPin("in").OfferPropertySet();
    PropertySetDouble& overlaySink = overlay.OfferPropertySet();
    std::vector<std::unique_ptr<FilterDouble>> moreFilters;
    testsupport::DriverStateDouble driver;
    HANDLE stopEvent = nullptr;
    std::atomic<bool> stopRequested{false};
    orvantek::PollLoopContext context{&capture, capture.Unknown(), nullptr, &stopRequested, &driver};
    testsupport::OwnershipCheck ownership{graph, driver};
    std::promise<void> loopEnded;
    std::thread worker;
};

// ---- The state table, one poll at a time

struct PollStep {
    DriverStateAnswer answer;
    bool scans;
    std::vector<ULONG> sent;  // to each sink during this poll
    bool sinksHeld;           // by the loop after this poll
};

struct PollSequence {
    const char* name;
    std::vector<PollStep> steps;
};

class PollStateTest : public PollLoopTest, public ::testing::WithParamInterface<PollSequence> {};

TEST_P(PollStateTest, EachPollActsOnTheStateItReads)
{
    const std::vector<PollStep>& steps = GetParam().steps;
    std::vector<DriverStateAnswer> answers(steps.size());
    std::transform(steps.begin(), steps.end(), answers.begin(), [](const PollStep& step) { return step.answer; });
    driver.Script(answers);
    Start();

    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("poll " + std::to_string(i + 1));
        const int scansBefore = graph.EnumFiltersCalls();
        const std::size_t rendererBefore = rendererSink.SentValues().size();
        const std::size_t overlayBefore = overlaySink.SentValues().size();

        Poll();

        EXPECT_EQ(driver.Reads(), static_cast<int>(i + 1));
        EXPECT_EQ(graph.EnumFiltersCalls() - scansBefore, steps[i].scans ? 1 : 0);
        for (const auto& [sink, before] :
             {std::make_pair(&rendererSink, rendererBefore), std::make_pair(&overlaySink, overlayBefore)}) {
            const std::vector<ULONG> sent = sink->SentValues();
            EXPECT_EQ(std::vector<ULONG>(sent.begin() + static_cast<std::ptrdiff_t>(before), sent.end()), steps[i].sent)
                << sink->Name();
        }
        // Nothing but the sinks is held while the loop runs: not the capture
        // filter, not the graph.
        const ReferenceCounts held =
            steps[i].sinksHeld ? ReferenceCounts{{rendererSink.Name(), 1}, {overlaySink.Name(), 1}} : ReferenceCounts{};
        EXPECT_EQ(ownership.Changes(), held);
    }
}

constexpr HRESULT READ_FAILS = E_FAIL;
// What a failed read leaves in the word; the loop must not look at it.
constexpr ULONG IGNORED_WORD = STATE_RESCAN_FLAG | 7;

INSTANTIATE_TEST_SUITE_P(
    Sequences, PollStateTest,
    ::testing::Values(
        PollSequence{"SteadyLevelThenAChange",
                     {{{S_OK, 2}, true, {2}, true},
                      {{S_OK, 2}, false, {}, true},
                      {{S_OK, 3}, false, {3}, true},
                      {{S_OK, 3}, false, {}, true}}},
        PollSequence{"RescanRequest",
                     {{{S_OK, 2}, true, {2}, true},
                      {{S_OK, STATE_RESCAN_FLAG | 2}, true, {0, 2}, true},
                      {{S_OK, 2}, false, {}, true}}},
        PollSequence{"RescanFlagLeftSet",
                     {{{S_OK, STATE_RESCAN_FLAG | 2}, true, {2}, true},
                      {{S_OK, STATE_RESCAN_FLAG | 2}, true, {0, 2}, true},
                      {{S_OK, STATE_RESCAN_FLAG | 2}, true, {0, 2}, true}}},
        PollSequence{"RescanFlagLeftSetWithLevelZero",
                     {{{S_OK, STATE_RESCAN_FLAG}, true, {}, true}, {{S_OK, STATE_RESCAN_FLAG}, true, {}, true}}},
        PollSequence{"LevelZeroFirst",
                     {{{S_OK, 0}, true, {}, true}, {{S_OK, 0}, false, {}, true}, {{S_OK, 1}, false, {1}, true}}},
        PollSequence{"FailedReadsAfterGoodOnes",
                     {{{S_OK, 2}, true, {2}, true},
                      {{READ_FAILS, IGNORED_WORD}, false, {}, false},
                      {{READ_FAILS, IGNORED_WORD}, false, {}, false},
                      {{READ_FAILS, IGNORED_WORD}, false, {}, false},
                      {{S_OK, 5}, true, {0, 5}, true}}},
        PollSequence{"LevelZeroAfterAFailedRead",
                     {{{S_OK, 2}, true, {2}, true},
                      {{READ_FAILS, IGNORED_WORD}, false, {}, false},
                      {{S_OK, 0}, true, {0}, true}}},
        PollSequence{"FailedFirstRead",
                     {{{READ_FAILS, IGNORED_WORD}, false, {}, false}, {{S_OK, 2}, true, {2}, true}}}),
    testsupport::CaseName());

// In milliseconds as the driver's vendor reads them, not through the
// constant: a changed interval must show here.
TEST_F(PollLoopTest, ReadsComeEveryFiveThousandMilliseconds)
{
    driver.Script({{S_OK, 2}});
    Start();
    for (int read = 1; read <= 2; ++read) {
        SCOPED_TRACE("read " + std::to_string(read));
        TestClock::Advance(4999);
        ASSERT_TRUE(TestClock::WaitForSleepers(1));
        EXPECT_EQ(driver.Reads(), read - 1) << "read 1 ms early";

        TestClock::Advance(1);
        ASSERT_TRUE(TestClock::WaitForSleepers(1));
        EXPECT_EQ(driver.Reads(), read);
    }
    EXPECT_EQ(rendererSink.SentValues(), std::vector<ULONG>{2});
}

// The scan's closing 0 reaches one sink and not the other; the level read in
// the same poll must still go to both, or the first stays at 0.
TEST_F(PollLoopTest, LevelReadWithARescanReachesEverySinkWhenTheClosingZeroFailedOnOne)
{
    driver.Script({{S_OK, 2}, {S_OK, STATE_RESCAN_FLAG | 2}, {S_OK, 2}});
    Start();
    Poll();
    overlaySink.ScriptSet({E_FAIL});
    Poll();
    Poll();

    EXPECT_EQ(rendererSink.SentValues(), (std::vector<ULONG>{2, 0, 2}));
    EXPECT_EQ(overlaySink.SentValues(), (std::vector<ULONG>{2, 0, 2}));
    EXPECT_EQ(overlaySink.Sets()[1].answer, E_FAIL);
}

TEST_F(PollLoopTest, RefusedLevelIsSentAgainOnTheNextPoll)
{
    driver.Script({{S_OK, 2}});
    overlaySink.ScriptSet({E_FAIL});
    Start();
    Poll();
    Poll();
    Poll();
    EXPECT_EQ(rendererSink.SentValues(), (std::vector<ULONG>{2, 2}));
    EXPECT_EQ(overlaySink.SentValues(), (std::vector<ULONG>{2, 2}));
    EXPECT_EQ(graph.EnumFiltersCalls(), 1);
}

TEST_F(PollLoopTest, WithoutACaptureFilterItKeepsPollingAndSendsNothing)
{
    // The proxy answered no IBaseFilter at creation.
    context.captureFilter = nullptr;
    context.captureIdentity = nullptr;
    driver.Script({{S_OK, STATE_RESCAN_FLAG | 2}});
    Start();
    Poll();
    Poll();
    EXPECT_EQ(driver.Reads(), 2);
    EXPECT_EQ(graph.EnumFiltersCalls(), 0);
    EXPECT_TRUE(rendererSink.Sets().empty());
    EXPECT_TRUE(overlaySink.Sets().empty());
}

TEST_F(PollLoopTest, RescanOfTwentySinksAllocatesNothing)
{
    FilterDouble& wall = *moreFilters.emplace_back(std::make_unique<FilterDouble>("wall"));
    graph.Add(wall);
    for (int i = 0; i < 18; ++i) {
        tests::MakeSink(wall.AddPin("in" + std::to_string(i)).OfferPropertySet());
    }
    driver.Script({{S_OK, STATE_RESCAN_FLAG | 1}});
    Start();

    const std::int64_t beforeFirstScan = hostplatform::AllocationCount();
    Poll();
    EXPECT_EQ(hostplatform::AllocationCount() - beforeFirstScan, 20);
    const std::int64_t beforeRescan = hostplatform::AllocationCount();
    Poll();
    EXPECT_EQ(hostplatform::AllocationCount(), beforeRescan);

    ReferenceCounts held{{"renderer.in:ks", 1}, {"overlay:ks", 1}};
    for (int i = 0; i < 18; ++i) {
        held["wall.in" + std::to_string(i) + ":ks"] = 1;
    }
    EXPECT_EQ(ownership.Changes(), held) << "the old sinks released, the new ones held once";
    EXPECT_EQ(rendererSink.SentValues(), (std::vector<ULONG>{1, 0, 1}));
}

// ---- How the loop ends

TEST_F(PollLoopTest, StopEventEndsTheWaitAtOnce)
{
    driver.Script({{S_OK, 2}});
    Start();
    Poll();
    ASSERT_EQ(rendererSink.References(), 1);

    ASSERT_TRUE(SetEvent(stopEvent));
    ExpectLoopEnds();

    EXPECT_EQ(driver.Reads(), 1);
    EXPECT_EQ(rendererSink.References(), 0);
    EXPECT_EQ(overlaySink.References(), 0);
}

TEST_F(PollLoopTest, StopFlagEndsTheLoopBeforeItsNextWait)
{
    driver.Script({{S_OK, 2}});
    Start();
    Poll();

    // Raised during a wait: the poll that wait leads to still runs.
    stopRequested = true;
    TestClock::Advance(POLL_INTERVAL_MS);
    ExpectLoopEnds();

    EXPECT_EQ(driver.Reads(), 2);
    EXPECT_EQ(hostplatform::CallCount(HostFunction::WaitForSingleObject), 2);
    EXPECT_EQ(rendererSink.References(), 0);
}

TEST_F(PollLoopTest, StopRequestedBeforeTheStartMeansNoWaitAndNoRead)
{
    stopRequested = true;
    Launch();
    ExpectLoopEnds();

    EXPECT_EQ(hostplatform::CallCount(HostFunction::WaitForSingleObject), 0);
    EXPECT_EQ(driver.Reads(), 0);
    EXPECT_EQ(capture.QueryInterfaceCalls(), 0) << "the loop's first call on the outer is a read after a wait";
    EXPECT_EQ(graph.EnumFiltersCalls(), 0);
}

TEST_F(PollLoopTest, FailedWaitEndsTheLoopWithoutARead)
{
    driver.Script({{S_OK, 2}});
    hostplatform::FailCall(HostFunction::WaitForSingleObject, 2, ERROR_INVALID_HANDLE);
    Start();
    TestClock::Advance(POLL_INTERVAL_MS);
    ExpectLoopEnds();

    EXPECT_EQ(driver.Reads(), 1);
    EXPECT_EQ(rendererSink.References(), 0);
}

}  // namespace
