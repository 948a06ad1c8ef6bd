// What a poll without a rescan costs, and that its level is not lost: it
// calls the outer for the driver read and the sinks for their Set, and
// nothing else: not the graph, which takes the graph manager's lock and may
// be in its destruction, nor any filter or pin that is not a sink.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "relay/PollLoop.h"
#include "tests/handler/AggregatedHandler.h"
#include "tests/handler/HostHandlerFixture.h"
#include "testsupport/CallLog.h"
#include "testsupport/CaseName.h"
#include "testsupport/doubles/CopyProtectionSink.h"
#include "testsupport/doubles/FilterDouble.h"
#include "testsupport/doubles/GraphDouble.h"
#include "testsupport/doubles/ProxyFilterDouble.h"

namespace tests {
namespace {

using hostplatform::TestClock;
using orvantek::POLL_INTERVAL_MS;
using testsupport::FilterDouble;
using testsupport::ProxyFilterDouble;
using Calls = std::vector<std::string>;

struct LevelChangeCase {
    const char* name;
    bool captureFirst;   // in the graph's enumeration; Wine's puts the newest filter first
    bool captureOwnSet;  // its own IKsPropertySet is the sink, else its pin's
};

// A renderer whose pin is a sink, three filters of two pins each that are no
// sinks, and a renderer that is a sink itself; the capture filter is first or
// last among them. The driver reads 2, then 3, then 3 again.
class LevelChangeTest : public HostHandlerFixture, public ::testing::WithParamInterface<LevelChangeCase> {
protected:
    void SetUp() override
    {
        HostHandlerFixture::SetUp();
        TestClock::Enable();
        if (GetParam().captureFirst) {
            graph.Add(proxy);
        }
        graph.Add(first);
        testsupport::MakeSink(firstSink);
        for (const char* name : {"splitter", "decoder", "tee"}) {
            others.push_back(std::make_unique<FilterDouble>(name));
            others.back()->AddPin("in");
            others.back()->AddPin("out", PINDIR_OUTPUT);
            graph.Add(*others.back());
        }
        graph.Add(last);
        testsupport::MakeSink(lastSink);
        if (!GetParam().captureFirst) {
            graph.Add(proxy);
        }
        if (GetParam().captureOwnSet) {
            proxy.AnswerCopyProtection(S_OK, KSPROPERTY_SUPPORT_SET);
        } else {
            testsupport::MakeSink(proxy.AddPin("out", PINDIR_OUTPUT).OfferPropertySet());
        }
        proxy.SetDriverAnswer(S_OK, 2);
        proxy.AddRef();  // the application's
        HRESULT result = E_UNEXPECTED;
        ASSERT_NE(Aggregate(proxy, &result), nullptr);
        ASSERT_TRUE(TestClock::WaitForSleepers(1));
    }

    void TearDown() override
    {
        graph.Remove(proxy);
        EXPECT_EQ(proxy.Release(), 0u);
        EXPECT_TRUE(WorkersHaveLeft());
        EXPECT_EQ(proxy.CallsAfterDestruction(), 0);
        HostHandlerFixture::TearDown();
    }

    // The calls of one poll, on the worker's thread.
    static Calls Poll()
    {
        const testsupport::CallLog log;
        TestClock::Advance(POLL_INTERVAL_MS);
        EXPECT_TRUE(TestClock::WaitForSleepers(1));
        const std::vector<Calls> perThread = log.CallsPerThread();
        EXPECT_LE(perThread.size(), 1u);
        return perThread.empty() ? Calls{} : perThread.front();
    }

    // The Set calls of a level change, in graph order.
    Calls SetsOf(ULONG level) const
    {
        const std::string set = ".Set(" + std::to_string(level) + ")";
        Calls sets{firstSink.Name() + set, lastSink.Name() + set};
        if (GetParam().captureOwnSet) {
            sets.insert(GetParam().captureFirst ? sets.begin() : sets.end(), proxy.Name() + set);
        }
        return sets;
    }

    testsupport::GraphDouble graph;
    ProxyFilterDouble proxy{"proxy", ProxyFilterDouble::IdentityKind::SeparateObject};
    FilterDouble first{"first"};
    testsupport::PropertySetDouble& firstSink = first.AddPin("in").OfferPropertySet();
    std::vector<std::unique_ptr<FilterDouble>> others;
    FilterDouble last{"last"};
    testsupport::PropertySetDouble& lastSink = last.OfferPropertySet();
};

TEST_P(LevelChangeTest, CallsOnlyTheOuterAndTheSinks)
{
    Poll();
    proxy.SetDriverAnswer(S_OK, 3);
    Calls levelChange{proxy.Name() + ".Get"};
    const Calls sets = SetsOf(3);
    levelChange.insert(levelChange.end(), sets.begin(), sets.end());
    EXPECT_EQ(Poll(), levelChange);
    EXPECT_EQ(Poll(), Calls{proxy.Name() + ".Get"}) << "an unchanged level";
    EXPECT_EQ(graph.References(), 0);
    EXPECT_EQ(proxy.References(), 1) << "only the application's";
}

// The application edits the graph after the scan: every enumerator of it
// made before the change answers VFW_E_ENUM_OUT_OF_SYNC. A level change
// needs none, so it reaches every sink.
TEST_P(LevelChangeTest, ReachesEverySinkWhileTheGraphIsEdited)
{
    Poll();
    testsupport::EnumerationScript outOfSync;
    outOfSync.endAt = 0;
    outOfSync.endResult = VFW_E_ENUM_OUT_OF_SYNC;
    graph.ScriptFilterEnumeration(outOfSync);
    for (ULONG level : {3u, 3u, 3u}) {
        proxy.SetDriverAnswer(S_OK, level);
        Poll();
    }
    const std::vector<ULONG> everyLevel{2, 3};
    EXPECT_EQ(firstSink.SentValues(), everyLevel);
    EXPECT_EQ(lastSink.SentValues(), everyLevel);
    if (GetParam().captureOwnSet) {
        EXPECT_EQ(proxy.SentLevels(), everyLevel) << "the capture filter's own set lost a level";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LevelChangeTest,
                         ::testing::Values(LevelChangeCase{"CaptureFirstItsOwnSet", true, true},
                                           LevelChangeCase{"CaptureLastItsOwnSet", false, true},
                                           LevelChangeCase{"CaptureFirstItsPin", true, false},
                                           LevelChangeCase{"CaptureLastItsPin", false, false}),
                         testsupport::CaseName());

}  // namespace
}  // namespace tests
