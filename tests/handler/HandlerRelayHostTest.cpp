// The handler on the test clock: its release ends the poll wait at once, and
// the relay runs through it end to end into a graph of doubles.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <utility>

#include "relay/PollLoop.h"
#include "tests/handler/AggregatedHandler.h"
#include "tests/handler/FilterWithSink.h"
#include "tests/handler/HandlerStress.h"
#include "tests/handler/HostHandlerFixture.h"
#include "testsupport/CaseName.h"
#include "testsupport/ReferenceCounts.h"
#include "testsupport/doubles/CopyProtectionSink.h"
#include "testsupport/doubles/FilterDouble.h"
#include "testsupport/doubles/GraphDouble.h"

namespace {

using hostplatform::TestClock;
using orvantek::POLL_INTERVAL_MS;

class HandlerOnTestClock : public tests::HostHandlerFixture {
protected:
    void SetUp() override
    {
        HostHandlerFixture::SetUp();
        TestClock::Enable();
    }

    // Releases the handler on another thread; a release that sleeps out the
    // interval would never end on a clock nobody advances, so it fails here
    // instead, and the clock is let go to unblock it.
    void ReleaseWithinRealSeconds(testsupport::AggregatingOuter& outer)
    {
        auto released = std::async(std::launch::async, [&] { return outer.ReleaseInner(); });
        if (released.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "the release waited for the poll interval";
            TestClock::Disable();
        }
        EXPECT_EQ(released.get(), 0u);
    }
};

TEST_F(HandlerOnTestClock, ReleaseDuringThePollWaitEndsItWithoutTimePassing)
{
    testsupport::AggregatingOuter outer;
    HRESULT result = E_UNEXPECTED;
    ASSERT_NE(tests::Aggregate(outer, &result), nullptr);
    ASSERT_TRUE(TestClock::WaitForSleepers(1)) << "the worker never reached its wait";

    ReleaseWithinRealSeconds(outer);
    EXPECT_EQ(TestClock::NowMs(), 0u);
    EXPECT_EQ(TestClock::Sleepers(), 0);
    EXPECT_EQ(outer.GetCallCount(), 0);
    EXPECT_EQ(outer.References(), 0);
}

TEST_F(HandlerOnTestClock, RelaysTheDriverLevelToTheGraphsSinksFromOneIntervalAfterCreation)
{
    testsupport::GraphDouble graph;
    testsupport::FilterDouble capture("capture");
    testsupport::FilterDouble renderer("renderer");
    testsupport::FilterDouble overlay("overlay");
    graph.Add(capture);
    graph.Add(renderer);
    graph.Add(overlay);
    // One sink is a filter, the other a pin of a filter.
    testsupport::PropertySetDouble& rendererSink = renderer.OfferPropertySet();
    testsupport::MakeSink(rendererSink);
    testsupport::PropertySetDouble& overlaySink = overlay.AddPin("in").OfferPropertySet();
    testsupport::MakeSink(overlaySink);
    const testsupport::OwnershipCheck ownership(graph);

    testsupport::AggregatingOuter proxy;
    proxy.AnswerFilterQueriesWith(&capture);
    proxy.SetDriverAnswer(S_OK, 2);
    HRESULT result = E_UNEXPECTED;
    ASSERT_NE(tests::Aggregate(proxy, &result), nullptr);
    ASSERT_TRUE(TestClock::WaitForSleepers(1));

    TestClock::Advance(POLL_INTERVAL_MS - 1);
    ASSERT_TRUE(TestClock::WaitForSleepers(1));
    EXPECT_EQ(proxy.GetCallCount(), 0) << "read before the first interval had passed";

    TestClock::Advance(1);
    ASSERT_TRUE(TestClock::WaitForSleepers(1));
    EXPECT_EQ(proxy.GetCallCount(), 1);
    EXPECT_EQ(rendererSink.SentValues(), std::vector<ULONG>{2});
    EXPECT_EQ(overlaySink.SentValues(), std::vector<ULONG>{2});

    proxy.SetDriverAnswer(S_OK, 3);
    TestClock::Advance(POLL_INTERVAL_MS);
    ASSERT_TRUE(TestClock::WaitForSleepers(1));
    EXPECT_EQ(proxy.GetCallCount(), 2);
    EXPECT_EQ(rendererSink.SentValues(), (std::vector<ULONG>{2, 3}));
    EXPECT_EQ(overlaySink.SentValues(), (std::vector<ULONG>{2, 3}));

    ReleaseWithinRealSeconds(proxy);
    EXPECT_EQ(proxy.References(), 0);
    ASSERT_TRUE(WorkersHaveLeft()) << "the worker never left the module";
    EXPECT_TRUE(ownership.Changes().empty()) << "a sink reference outlived the handler";
}

// A sink that notes the apartment of the thread that sets it.
class ApartmentNotingSink : public testsupport::PropertySetDouble {
public:
    using PropertySetDouble::PropertySetDouble;
    HRESULT STDMETHODCALLTYPE Set(REFGUID propertySet, DWORD propertyId, LPVOID instanceData, DWORD instanceLength,
                                  LPVOID data, DWORD dataLength) override
    {
        seen = CoGetApartmentType(&type, &qualifier);
        return PropertySetDouble::Set(propertySet, propertyId, instanceData, instanceLength, data, dataLength);
    }

    HRESULT seen = E_FAIL;
    APTTYPE type = APTTYPE_CURRENT;
    APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_IMPLICIT_MTA;
};

// The worker sets the sinks from the multithreaded apartment it joined itself;
// when it cannot join, it relays all the same, in no apartment of its own.
struct ApartmentCase {
    const char* name;
    bool joinFails;
    HRESULT seen;
    APTTYPE type;
};

class WorkerApartment : public HandlerOnTestClock, public ::testing::WithParamInterface<ApartmentCase> {};

TEST_P(WorkerApartment, IsTheOneTheSinksAreSetFrom)
{
    testsupport::GraphDouble graph;
    testsupport::FilterDouble capture("capture");
    ApartmentNotingSink sink("renderer:ks");
    testsupport::MakeSink(sink);
    tests::FilterWithSink renderer("renderer", sink);
    graph.Add(capture);
    graph.Add(renderer);
    testsupport::AggregatingOuter proxy;
    proxy.AnswerFilterQueriesWith(&capture);
    proxy.SetDriverAnswer(S_OK, 2);
    if (GetParam().joinFails) {
        hostplatform::FailCall(hostplatform::HostFunction::CoInitializeEx, 1, RPC_E_CHANGED_MODE);
    }
    HRESULT result = E_UNEXPECTED;
    ASSERT_NE(tests::Aggregate(proxy, &result), nullptr);
    ASSERT_TRUE(TestClock::WaitForSleepers(1));
    TestClock::Advance(POLL_INTERVAL_MS);
    ASSERT_TRUE(TestClock::WaitForSleepers(1));

    EXPECT_EQ(sink.SentValues(), std::vector<ULONG>{2});
    EXPECT_EQ(sink.seen, GetParam().seen);
    EXPECT_EQ(sink.type, GetParam().type);
    EXPECT_EQ(sink.qualifier, APTTYPEQUALIFIER_NONE);
    ReleaseWithinRealSeconds(proxy);
    EXPECT_EQ(hostplatform::CallCount(hostplatform::HostFunction::CoInitializeEx), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, WorkerApartment,
                         ::testing::Values(ApartmentCase{"Joins", false, S_OK, APTTYPE_MTA},
                                           ApartmentCase{"JoiningFails", true, CO_E_NOTINITIALIZED, APTTYPE_CURRENT}),
                         testsupport::CaseName());

class HandlerStressOnHost : public tests::HostHandlerFixture {};

TEST_F(HandlerStressOnHost, ConcurrentCreateAndReleaseClosesEveryHandle)
{
    const tests::StressOutcome outcome = tests::RunCreateReleaseStress(8, 250);
    EXPECT_EQ(outcome.cyclesDone, 8 * 250);
    EXPECT_EQ(outcome.failedCalls, 0);
    EXPECT_EQ(outcome.referencesLeftOnOuters, 0);
    // The fixture checks the object count and the open handles.
}

}  // namespace
