// The road of a change of level, on the real DLL in Wine's graph: each
// scenario's reads against the table of what they should lead to.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "Scenarios.h"
#include "testsupport/windows/doubles/Timeline.h"

namespace tests {
namespace {

using testsupport::windows::AfterRead;
using testsupport::windows::EventKind;
using testsupport::windows::LevelsSent;
using testsupport::windows::OfKind;
using testsupport::windows::Seconds;

// Loose: the poll waits 5000 ms, but a loaded machine may be late.
constexpr double EARLIEST_READ_SECONDS = 4.5;
// The scenario runner waits up to 10 s for a read, so one that comes after 8 s is still recorded
// and fails against this bound.
constexpr double LATEST_READ_SECONDS = 7.0;
// Far under the poll interval: the release must not wait it out.
constexpr double PROMPT_RELEASE_MS = 1000.0;

// The parameter is a scenario's name, which finds both its plan and its record. The tests act on
// no graph themselves: they compare the two, pairing the plan's reads with the recorded ones by
// index.
class RelayScenario : public testing::TestWithParam<std::string> {
protected:
    // The first Record() call blocks until the scenario has finished. A fatal failure here keeps
    // the test body from running on a record whose graph was never built.
    void SetUp() override
    {
        ASSERT_HRESULT_SUCCEEDED(Record().apartment);
        ASSERT_EQ(Record().build, S_OK) << "while trying to " << Record().failedStep;
    }

    const ScenarioPlan& Plan() const { return ScenarioNamed(GetParam()); }
    const ScenarioRecord& Record() const { return FinishedScenario(GetParam()); }

    std::vector<Event> ReadsBeforeRelease() const
    {
        std::vector<Event> reads;
        for (const Event& read : OfKind(Record().events, EventKind::DriverRead)) {
            if (read.time < Record().released) {
                reads.push_back(read);
            }
        }
        return reads;
    }

    bool IsOwnReceiver(const std::string& part) const
    {
        const auto& own = Record().ownReceivers;
        return std::find(own.begin(), own.end(), part) != own.end();
    }
};

TEST_P(RelayScenario, ReadsTheDriverOneIntervalAfterCreationAndEveryIntervalAfter)
{
    const std::vector<Event> reads = ReadsBeforeRelease();
    // Fatal, so that a missing or extra read is reported as such. A plan without reads passes with
    // an empty list and skips the loop.
    ASSERT_EQ(reads.size(), Plan().reads.size());
    // Each interval is measured from the read before it as it really happened, the first from
    // creation, so one late poll does not add to the intervals after it.
    Clock::time_point previous = Record().created;
    for (std::size_t read = 0; read < reads.size(); ++read) {
        const double interval = Seconds(reads[read].time - previous);
        EXPECT_GE(interval, EARLIEST_READ_SECONDS) << "read " << read + 1;
        EXPECT_LE(interval, LATEST_READ_SECONDS) << "read " << read + 1;
        previous = reads[read].time;
    }
}

TEST_P(RelayScenario, WalksTheGraphOnlyWhenAReadCallsForIt)
{
    // Index -1 selects what was logged before the first read; reads count from 0.
    EXPECT_THAT(OfKind(AfterRead(Record().events, -1), EventKind::SupportQuery), testing::IsEmpty())
        << "the graph was walked before the first read";
    for (std::size_t read = 0; read < Plan().reads.size(); ++read) {
        const bool walked =
            !OfKind(AfterRead(Record().events, static_cast<int>(read)), EventKind::SupportQuery).empty();
        EXPECT_EQ(walked, Plan().reads[read].scans) << "read " << read + 1;
    }
}

TEST_P(RelayScenario, SendsEachLevelToEveryReceiverInTheGraphsEnumerationOrder)
{
    // Without receivers the expected lists below would be empty, and a handler that sends nothing
    // would pass.
    ASSERT_THAT(Record().expectedReceivers, testing::Not(testing::IsEmpty()));
    EXPECT_THAT(LevelsSent(AfterRead(Record().events, -1)), testing::IsEmpty());
    for (std::size_t read = 0; read < Plan().reads.size(); ++read) {
        const ReadStep& step = Plan().reads[read];
        std::vector<std::pair<std::string, ULONG>> expected;
        // Levels are the outer loop: for {0, 3} all receivers get 0 before the first of them gets
        // 3.
        for (const ULONG level : step.levels) {
            for (const std::string& receiver : Record().expectedReceivers) {
                // In CapturePinIsASink the second read sends 3 with reachesOwnReceivers false, so
                // the capture filter's own receivers are left out of that list.
                if (step.reachesOwnReceivers || !IsOwnReceiver(receiver)) {
                    expected.emplace_back(receiver, level);
                }
            }
        }
        EXPECT_EQ(LevelsSent(AfterRead(Record().events, static_cast<int>(read))), expected)
            << "read " << read + 1 << "; graph order: " << testing::PrintToString(Record().filterOrder);
    }
    EXPECT_THAT(OfKind(Record().events, EventKind::MalformedRequest), testing::IsEmpty());
}

TEST_P(RelayScenario, HoldsTheReceiversExactlyWhileTheDriverStateIsValid)
{
    // The graph holds each of its filters once; pins and enumerators are
    // held by no one until the handler walks the graph.
    const auto& filters = Record().filterOrder;
    PartCounts heldByGraphOnly;
    for (const auto& [part, count] : Record().beforeFirstRead) {
        // The recorded count is ignored and only the part's name is used, so the expectation
        // covers the same parts as the sample: 1 for a filter, 0 for anything else.
        heldByGraphOnly[part] = std::find(filters.begin(), filters.end(), part) != filters.end() ? 1 : 0;
    }
    EXPECT_EQ(Record().beforeFirstRead, heldByGraphOnly);

    // The runner stops sampling at the first read that fails to come, so the sizes must match
    // before afterRead is indexed.
    ASSERT_EQ(Record().afterRead.size(), Plan().reads.size());
    for (std::size_t read = 0; read < Plan().reads.size(); ++read) {
        PartCounts expected = heldByGraphOnly;
        if (Plan().reads[read].sinksHeld) {
            for (const std::string& receiver : Record().expectedReceivers) {
                // The capture filter's own: a reference kept past the poll
                // would keep it alive.
                if (!IsOwnReceiver(receiver)) {
                    // Added to the graph's own reference: a receiver that is a filter goes from 1
                    // to 2, a pin from 0 to 1.
                    ++expected[receiver];
                }
            }
        }
        EXPECT_EQ(Record().afterRead[read], expected) << "after read " << read + 1;
    }
}

TEST_P(RelayScenario, ReleasingTheGraphEndsTheHandlerPromptlyAndReturnsEveryReference)
{
    EXPECT_EQ(Record().graphRelease, 0u) << "something still holds the graph";

    const std::vector<Event> released = OfKind(Record().events, EventKind::HandlerReleased);
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0].value, 0u) << "the handler's last Release left references";
    // The release time is taken after ReleaseGraph returns, so the handler must have ended before
    // or during that call.
    EXPECT_LE(released[0].time, Record().released) << "the handler outlived the graph's release";
    ASSERT_TRUE(Record().handlerRelease.has_value());
    const double releaseMs = Seconds(*Record().handlerRelease) * 1000.0;
    EXPECT_LT(releaseMs, PROMPT_RELEASE_MS);
    std::printf("[ measured ] %s: handler release took %.3f ms\n", GetParam().c_str(), releaseMs);

    for (const auto& [part, count] : Record().afterRelease) {
        EXPECT_EQ(count, 0) << part;
    }
    // The events run on for 6 s after the release, longer than a poll interval, so a worker still
    // polling would make the total exceed the reads before it.
    EXPECT_EQ(ReadsBeforeRelease().size(), OfKind(Record().events, EventKind::DriverRead).size())
        << "the driver was read after the release";
}

// Builds the plans only. No scenario starts until a test asks for a record.
std::vector<std::string> ScenarioNames()
{
    std::vector<std::string> names;
    for (const ScenarioPlan& plan : AllScenarios()) {
        names.push_back(plan.name);
    }
    return names;
}

// The scenario's name becomes the test's name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Wine, RelayScenario, testing::ValuesIn(ScenarioNames()),
                         [](const testing::TestParamInfo<std::string>& tested) { return tested.param; });

}  // namespace
}  // namespace tests
