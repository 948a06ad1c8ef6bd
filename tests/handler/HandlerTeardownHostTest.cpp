// The application's last reference going while the worker holds one of its
// own: on the proxy in its first query, on the graph and the capture filter
// during a scan, or on a sink that keeps them alive. The worker's release then
// destroys the proxy; the handler must end by itself without waiting for its
// own thread, call nothing more on the proxy or on a sink, and leave the
// module. And a capture filter that is its own sink must not keep itself
// alive through the handler.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "handler/CreateHandlerInstance.h"
#include "handler/ModuleWorkerThreads.h"
#include "relay/PollLoop.h"
#include "tests/handler/AggregatedHandler.h"
#include "tests/handler/FilterWithSink.h"
#include "tests/handler/HostHandlerFixture.h"
#include "tests/handler/HostTraceLevel.h"
#include "tests/handler/SinkHoldingTheProxy.h"
#include "tests/handler/WithinRealSeconds.h"
#include "testsupport/CallLog.h"
#include "testsupport/CaseName.h"
#include "testsupport/doubles/CopyProtectionSink.h"
#include "testsupport/doubles/GraphDouble.h"
#include "testsupport/doubles/ProxyFilterDouble.h"

namespace {

using hostplatform::HostFunction;
using hostplatform::TestClock;
using orvantek::POLL_INTERVAL_MS;
using orvantek::STATE_RESCAN_FLAG;
using tests::FilterWithSink;
using tests::SinkHoldingTheProxy;
using tests::WithinRealSeconds;
using testsupport::FilterDouble;
using testsupport::PinDouble;
using testsupport::PropertySetDouble;
using testsupport::ProxyFilterDouble;
using HeldCall = ProxyFilterDouble::HeldCall;

// A pin whose IKsPropertySet is a given double.
class PinWithSink : public PinDouble {
public:
    PinWithSink(std::string pinName, IBaseFilter* filter, IKsPropertySet& pinSink)
        : PinDouble(std::move(pinName), PINDIR_INPUT, filter), sink(pinSink)
    {
    }

protected:
    HRESULT QueryOther(REFIID iid, void** object) override
    {
        if (IsEqualGUID(iid, IID_IKsPropertySet)) {
            return sink.QueryInterface(iid, object);
        }
        return PinDouble::QueryOther(iid, object);
    }

private:
    IKsPropertySet& sink;
};

class FilterWithPinSinks : public FilterDouble {
public:
    using FilterDouble::FilterDouble;
    PinDouble& AddPinWithSink(const std::string& pinName, IKsPropertySet& sink)
    {
        return AdoptPin(std::make_unique<PinWithSink>(Name() + "." + pinName, this, sink));
    }
};

// A sink that keeps the proxy alive and is the application's moment to let
// go: while the scan asks it the support question, the application drops
// its references on the proxy and on this sink, so that the scan's own
// release of the sink destroys the proxy.
class SinkLettingTheApplicationGo : public SinkHoldingTheProxy {
public:
    SinkLettingTheApplicationGo(std::string sinkName, IUnknown& heldProxy, std::function<void()> applicationLetsGo)
        : SinkHoldingTheProxy(std::move(sinkName), heldProxy), letGo(std::move(applicationLetsGo))
    {
    }
    HRESULT STDMETHODCALLTYPE QuerySupported(REFGUID propertySet, DWORD propertyId, DWORD* support) override
    {
        if (std::function<void()> application = std::exchange(letGo, nullptr)) {
            application();
        }
        return SinkHoldingTheProxy::QuerySupported(propertySet, propertyId, support);
    }

private:
    std::function<void()> letGo;
};

std::string Joined(const std::vector<std::vector<std::string>>& threads)
{
    std::string text;
    for (const std::vector<std::string>& calls : threads) {
        text += "\n  thread:";
        for (const std::string& call : calls) {
            text += " " + call;
        }
    }
    return text;
}

// A graph of a renderer whose pin is a sink, the proxy, and a renderer that
// is a sink itself, in that order; the application holds one reference on
// the proxy, whose COM identity is an object of its own, as an aggregating
// object's is. The handler runs on the test clock.
class HandlerTeardownTest : public tests::HostHandlerFixture {
protected:
    void SetUp() override
    {
        HostHandlerFixture::SetUp();
        TestClock::Enable();
        modulesBefore = hostplatform::ModuleReferences();
        graph.Add(first);
        graph.Add(proxy);
        graph.Add(last);
        testsupport::MakeSink(firstSink);
        testsupport::MakeSink(lastSink);
    }

    void CreateHandler()
    {
        proxy.AddRef();  // the application's
        HRESULT result = E_UNEXPECTED;
        orvantek::NonDelegatingUnknown* inner = orvantek::CreateHandlerInstance(proxy.Identity(), &result);
        ASSERT_NE(inner, nullptr);
        ASSERT_EQ(result, S_OK);
        inner->InnerAddRef();  // the proxy's
        proxy.SetInner(inner);
    }

    // Lets one poll happen; returns once the loop waits again.
    static void Poll()
    {
        TestClock::Advance(POLL_INTERVAL_MS);
        ASSERT_TRUE(TestClock::WaitForSleepers(1));
    }

    // After a release of the worker's own destroyed the proxy: the worker
    // leaves the module by itself, the handler is gone, and nothing reached
    // the proxy after its destruction.
    void ExpectTheWorkerEndedTheHandler()
    {
        ASSERT_TRUE(hostplatform::WaitForModuleReferences(modulesBefore)) << "the worker never left the module";
        EXPECT_TRUE(proxy.Destroyed());
        EXPECT_EQ(proxy.LiveObjectsAtDestruction(), objects.Before() + 1) << "freed before its loop had returned";
        EXPECT_EQ(proxy.CallsAfterDestruction(), 0);
        EXPECT_EQ(objects.Added(), 0);
        EXPECT_EQ(TestClock::Sleepers(), 0);
        EXPECT_EQ(firstSink.References(), 0);
        EXPECT_EQ(lastSink.References(), 0);
        EXPECT_EQ(graph.References(), 0);
    }

    int modulesBefore = 0;
    testsupport::GraphDouble graph;
    FilterDouble first{"first"};
    PropertySetDouble& firstSink = first.AddPin("in").OfferPropertySet();
    ProxyFilterDouble proxy{"proxy", ProxyFilterDouble::IdentityKind::SeparateObject};
    FilterDouble last{"last"};
    PropertySetDouble& lastSink = last.OfferPropertySet();
};

// The capture filter is taken at creation, so the worker's start calls
// nothing on the proxy: an application that lets go at once meets a worker
// that waits for its first poll, and ends it from its own thread.
TEST_F(HandlerTeardownTest, LastReleaseBeforeTheFirstPoll)
{
    CreateHandler();
    ASSERT_TRUE(TestClock::WaitForSleepers(1));
    EXPECT_EQ(hostplatform::ModuleReferences(), modulesBefore + 1) << "the worker holds the module";

    proxy.Release();

    EXPECT_TRUE(proxy.Destroyed());
    ASSERT_TRUE(hostplatform::WaitForModuleReferences(modulesBefore)) << "the worker never left the module";
    EXPECT_EQ(proxy.CallsAfterDestruction(), 0);
    EXPECT_EQ(proxy.GetCalls(), 0);
    EXPECT_EQ(objects.Added(), 0);
}

// The second poll rescans; the application lets go while the worker is in
// the proxy's EnumPins, holding the graph, the filter enumerator and the
// proxy. The walk stops there: the filter after the proxy is not asked, and
// the old level 2 gets neither the scan's closing 0 nor the level read.
TEST_F(HandlerTeardownTest, LastReleaseInsideAScan)
{
    proxy.SetDriverAnswer(S_OK, STATE_RESCAN_FLAG | 2);
    CreateHandler();
    ASSERT_TRUE(TestClock::WaitForSleepers(1));
    Poll();
    ASSERT_EQ(firstSink.SentValues(), std::vector<ULONG>{2});
    const int lastQueries = lastSink.QuerySupportedCalls();

    proxy.HoldNext(HeldCall::EnumPins);
    TestClock::Advance(POLL_INTERVAL_MS);
    ASSERT_TRUE(proxy.WaitUntilHeld());
    EXPECT_GT(graph.References(), 0) << "the worker holds the graph";
    proxy.Release();
    proxy.LetGo();

    ExpectTheWorkerEndedTheHandler();
    EXPECT_EQ(proxy.GetCalls(), 2);
    EXPECT_EQ(firstSink.SentValues(), std::vector<ULONG>{2});
    EXPECT_EQ(lastSink.SentValues(), std::vector<ULONG>{2});
    EXPECT_EQ(lastSink.QuerySupportedCalls(), lastQueries);
}

// Traced, the same: the trace names no part after the proxy has gone, and its
// last line comes from the worker as the loop ends, before the handler is freed.
TEST_F(HandlerTeardownTest, LastReleaseInsideAScanWhileTracing)
{
    ASSERT_TRUE(tests::WriteTraceLevel(2));
    proxy.SetDriverAnswer(S_OK, STATE_RESCAN_FLAG | 2);
    CreateHandler();
    ASSERT_TRUE(TestClock::WaitForSleepers(1));
    Poll();
    proxy.HoldNext(HeldCall::EnumPins);
    TestClock::Advance(POLL_INTERVAL_MS);
    ASSERT_TRUE(proxy.WaitUntilHeld());
    proxy.Release();
    proxy.LetGo();

    ExpectTheWorkerEndedTheHandler();
    const std::vector<std::string> lines = hostplatform::DebugOutput();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[lines.size() - 2].find(": scan: "), std::string::npos) << lines[lines.size() - 2];
    EXPECT_NE(lines.back().find(": ended after 2 polls, alive 10000 ms\n"), std::string::npos) << lines.back();
}

// A device-probing application binds the capture filter and lets go of it
// at once: the proxy's final release comes before the worker's first step.
// A thread's start needs the loader lock, which the releasing thread may
// hold, so the release returns without waiting for the worker to enter; the
// worker then touches nothing. From the moment its count reached 0 nothing
// may reach the proxy.
TEST_F(HandlerTeardownTest, CreatedAndReleasedAtOnceNothingReachesTheProxyOnceItsCountReachedZero)
{
    const testsupport::CallLog log;
    hostplatform::HoldThreadStarts();
    CreateHandler();
    std::atomic<bool> released{false};
    std::thread application([&] {
        proxy.Release();
        released = true;
    });
    const bool countReachedZero = WithinRealSeconds([&] { return proxy.References() == 0; });
    const bool releasedBeforeTheWorkerStarted = WithinRealSeconds([&] { return released.load(); });
    const int handlersLeftAtRelease = objects.Added();
    hostplatform::LetThreadsStart();
    application.join();

    ASSERT_TRUE(countReachedZero);
    EXPECT_TRUE(releasedBeforeTheWorkerStarted) << "the release waited for a worker that had not started";
    EXPECT_EQ(handlersLeftAtRelease, 0) << "the handler outlived the release";
    ASSERT_TRUE(hostplatform::WaitForModuleReferences(modulesBefore)) << "the worker never left the module";
    EXPECT_TRUE(proxy.Destroyed());
    EXPECT_EQ(proxy.CallsAfterCountReachedZero(), 0) << "calls per thread:" << Joined(log.CallsPerThread());
    EXPECT_EQ(proxy.GetCalls(), 0);
}

// The application lets go while the scan, past the proxy, asks the first pin
// of a renderer the support question; that pin's sink keeps the proxy alive,
// so the scan's release of it destroys the proxy. From then on the scan may
// only give back what it holds: the next pin is not asked, nor the renderer
// itself, and nothing is named for the trace.
struct PastTheProxyCase {
    const char* name;
    bool firstPinQualifies;
    // The list has no node for the first pin's sink, so the scan gives it
    // back at once even though it qualifies; traced, so that it is named.
    bool noNodeWhileTracing;
};

class PastTheProxyTest : public HandlerTeardownTest, public ::testing::WithParamInterface<PastTheProxyCase> {};

TEST_P(PastTheProxyTest, AScanThatDestroyedTheProxyWalksAndNamesNothingMore)
{
    const PastTheProxyCase& tested = GetParam();
    FilterWithPinSinks renderer("renderer");
    SinkLettingTheApplicationGo keeper("renderer.first:ks", *proxy.Unknown(), [&] {
        proxy.Release();
        keeper.Release();
    });
    if (tested.firstPinQualifies) {
        testsupport::MakeSink(keeper);
    }
    renderer.AddPinWithSink("first", keeper);
    PropertySetDouble& nextPinSink = renderer.AddPin("next").OfferPropertySet();
    testsupport::MakeSink(nextPinSink);
    PropertySetDouble& rendererSink = renderer.OfferPropertySet();
    testsupport::MakeSink(rendererSink);
    testsupport::GraphDouble walked;
    walked.Add(proxy);
    walked.Add(renderer);
    keeper.AddRef();  // the application's, through the renderer
    if (tested.noNodeWhileTracing) {
        ASSERT_TRUE(tests::WriteTraceLevel(1));
    }
    proxy.SetDriverAnswer(S_OK, 2);
    const testsupport::CallLog log;
    CreateHandler();
    ASSERT_TRUE(TestClock::WaitForSleepers(1));
    if (tested.noNodeWhileTracing) {
        hostplatform::FailCall(HostFunction::Allocation, 1, 0);
    }
    TestClock::Advance(POLL_INTERVAL_MS);

    ExpectTheWorkerEndedTheHandler();
    EXPECT_EQ(keeper.References(), 0);
    EXPECT_EQ(nextPinSink.QuerySupportedCalls(), 0) << "a pin was walked after the proxy had gone";
    EXPECT_EQ(rendererSink.QuerySupportedCalls(), 0) << "a filter was tested after the proxy had gone";
    for (const std::vector<std::string>& calls : log.CallsPerThread()) {
        bool proxyGone = false;
        for (const std::string& call : calls) {
            if (proxyGone) {
                EXPECT_NE(call.find(".Release"), std::string::npos) << call << " came after the proxy had gone";
            }
            proxyGone = proxyGone || call == "renderer.first:ks.QuerySupported";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PastTheProxyTest,
                         ::testing::Values(PastTheProxyCase{"TheFirstPinRefuses", false, false},
                                           PastTheProxyCase{"NoNodeForTheFirstPinWhileTracing", true, true}),
                         testsupport::CaseName());

// The proxy's last release comes on a worker thread of this module (another
// handler's, whose scan held the proxy's graph) while this handler's worker
// is inside a call through the proxy's borrowed pointers: the driver read,
// the scan's QueryFilterInfo, or the level sent to the proxy's own set. The
// proxy is destroyed once that release returns, so it must not return while
// the call is in flight.
struct CallInFlightCase {
    const char* name;
    HeldCall held;
    bool proxyIsASink;
};

class CallInFlightTest : public HandlerTeardownTest, public ::testing::WithParamInterface<CallInFlightCase> {};

TEST_P(CallInFlightTest, ALastReleaseOnAnotherWorkerReturnsOnlyOnceTheCallHasLeft)
{
    if (GetParam().proxyIsASink) {
        proxy.AnswerCopyProtection(S_OK, KSPROPERTY_SUPPORT_SET);
    }
    proxy.SetDriverAnswer(S_OK, 2);
    CreateHandler();
    ASSERT_TRUE(TestClock::WaitForSleepers(1));
    proxy.HoldNext(GetParam().held);
    TestClock::Advance(POLL_INTERVAL_MS);
    ASSERT_TRUE(proxy.WaitUntilHeld());

    std::atomic<bool> released{false};
    std::thread otherWorker([&] {
        orvantek::MarkCurrentThreadAsWorker(nullptr);  // of this module, serving no handler now
        proxy.Release();
        released = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const bool returnedWhileHeld = released.load();
    proxy.LetGo();
    otherWorker.join();

    EXPECT_FALSE(returnedWhileHeld) << "the proxy's last release returned while the worker was in a call to it";
    // Freed by whichever of the two threads comes second.
    ASSERT_TRUE(hostplatform::WaitForModuleReferences(modulesBefore)) << "the worker never left the module";
    EXPECT_TRUE(proxy.Destroyed());
    EXPECT_EQ(proxy.CallsAfterDestruction(), 0);
    EXPECT_EQ(objects.Added(), 0);
    EXPECT_EQ(firstSink.References(), 0);
    EXPECT_EQ(lastSink.References(), 0);
    EXPECT_EQ(graph.References(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, CallInFlightTest,
                         ::testing::Values(CallInFlightCase{"TheDriverRead", HeldCall::DriverRead, false},
                                           CallInFlightCase{"TheScansQueryFilterInfo", HeldCall::QueryFilterInfo,
                                                            false},
                                           CallInFlightCase{"TheLevelSentToTheProxy", HeldCall::LevelSet, true}),
                         testsupport::CaseName());

// Windows reuses the id of an ended thread. A handler whose worker ended
// early (its wait failed) and that is then released on a thread with that
// id must not take that thread for its worker: it is freed there and then.
TEST_F(HandlerTeardownTest, ReleasedOnAThreadWithTheEndedWorkersIdItIsFreedThere)
{
    hostplatform::FailCall(HostFunction::WaitForSingleObject, 1, ERROR_INVALID_HANDLE);
    CreateHandler();
    ASSERT_TRUE(hostplatform::WaitForModuleReferences(modulesBefore)) << "the worker did not end";

    std::thread application([&] {
        ASSERT_TRUE(hostplatform::TakeIdOfLastEndedThread());
        EXPECT_EQ(proxy.Release(), 0u);
    });
    application.join();

    EXPECT_TRUE(proxy.Destroyed());
    EXPECT_EQ(objects.Added(), 0) << "the handler took the releasing thread for its ended worker";
    EXPECT_EQ(proxy.CallsAfterDestruction(), 0);
}

// The application holds a renderer whose sink keeps the proxy alive. Once it
// has let go of both, the worker's release of that sink, on the next poll,
// destroys the proxy: after a failed read, or before a rescan that must then
// not reach the destroyed capture filter.
struct SinkReleaseCase {
    const char* name;
    HRESULT readResult;
    ULONG word;
};

class SinkReleaseTest : public HandlerTeardownTest, public ::testing::WithParamInterface<SinkReleaseCase> {};

TEST_P(SinkReleaseTest, LastReleaseAtASinkRelease)
{
    SinkHoldingTheProxy keeper("keeper:ks", *proxy.Unknown());
    testsupport::MakeSink(keeper);
    FilterWithSink keeperFilter("keeper", keeper);
    graph.Add(keeperFilter);
    keeper.AddRef();  // the application's, through the renderer
    proxy.SetDriverAnswer(S_OK, 2);
    CreateHandler();
    ASSERT_TRUE(TestClock::WaitForSleepers(1));
    Poll();
    ASSERT_EQ(keeper.SentValues(), std::vector<ULONG>{2});

    proxy.Release();
    keeper.Release();
    ASSERT_FALSE(proxy.Destroyed()) << "the handler's sink keeps it";
    proxy.SetDriverAnswer(GetParam().readResult, GetParam().word);
    TestClock::Advance(POLL_INTERVAL_MS);

    ExpectTheWorkerEndedTheHandler();
    EXPECT_EQ(keeper.References(), 0);
    EXPECT_EQ(proxy.GetCalls(), 2);
    EXPECT_EQ(graph.EnumFiltersCalls(), 1) << "rescanned from a destroyed capture filter";
    EXPECT_EQ(keeper.SentValues(), std::vector<ULONG>{2});
}

INSTANTIATE_TEST_SUITE_P(Cases, SinkReleaseTest,
                         ::testing::Values(SinkReleaseCase{"AfterAFailedRead", E_FAIL, 0},
                                           SinkReleaseCase{"BeforeARescan", S_OK, STATE_RESCAN_FLAG | 2}),
                         testsupport::CaseName());

// The capture filter's own IKsPropertySet, or one of its pins, is a sink:
// the handler holds no reference on it from one poll to the next, so the
// application's release destroys the proxy and ends the handler then. The
// proxy's own set, which the driver read uses, gets every level through the
// borrowed pointer; its pin gets the level of the poll that scanned.
struct CaptureSinkCase {
    const char* name;
    bool onPin;
    std::vector<ULONG> levelsOfTwoPolls;
};

class CaptureFilterSinkTest : public HandlerTeardownTest, public ::testing::WithParamInterface<CaptureSinkCase> {};

TEST_P(CaptureFilterSinkTest, GetsTheLevelWithoutKeepingTheProxyAlive)
{
    PropertySetDouble* pinSink = nullptr;
    if (GetParam().onPin) {
        pinSink = &proxy.AddPin("out", PINDIR_OUTPUT).OfferPropertySet();
        testsupport::MakeSink(*pinSink);
    } else {
        proxy.AnswerCopyProtection(S_OK, KSPROPERTY_SUPPORT_SET);
    }
    const auto levelsAtTheProxy = [&] { return pinSink != nullptr ? pinSink->SentValues() : proxy.SentLevels(); };
    proxy.SetDriverAnswer(S_OK, 2);
    CreateHandler();
    ASSERT_TRUE(TestClock::WaitForSleepers(1));

    Poll();
    EXPECT_EQ(levelsAtTheProxy(), std::vector<ULONG>{2});
    EXPECT_EQ(proxy.References(), 1) << "only the application's";
    proxy.SetDriverAnswer(S_OK, 3);
    Poll();
    EXPECT_EQ(levelsAtTheProxy(), GetParam().levelsOfTwoPolls);
    EXPECT_EQ(firstSink.SentValues(), (std::vector<ULONG>{2, 3}));
    EXPECT_EQ(proxy.References(), 1);
    if (pinSink != nullptr) {
        EXPECT_EQ(pinSink->References(), 0);
    }

    EXPECT_EQ(proxy.Release(), 0u);
    EXPECT_TRUE(proxy.Destroyed());
    EXPECT_EQ(proxy.LiveObjectsAtDestruction(), objects.Before()) << "the release did not wait for the worker";
    EXPECT_EQ(objects.Added(), 0) << "the handler outlived the application's release";
    // The worker leaves the module by itself; the release did not wait for that.
    EXPECT_TRUE(hostplatform::WaitForModuleReferences(modulesBefore));
    EXPECT_EQ(proxy.CallsAfterDestruction(), 0);
    EXPECT_EQ(firstSink.References(), 0);
    if (pinSink != nullptr) {
        EXPECT_EQ(pinSink->References(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CaptureFilterSinkTest,
                         ::testing::Values(CaptureSinkCase{"ItsOwnPropertySet", false, {2, 3}},
                                           CaptureSinkCase{"ItsPin", true, {2}}),
                         testsupport::CaseName());

// The graph has let go of the proxy, whose count has reached 0, and the
// proxy has not yet let go of its handler: the gate is still open when the
// worker's level change comes. A sink of the proxy found again through the
// borrowed pointer would take a reference on the proxy, 0 to 1, and its
// release would destroy the proxy a second time. The proxy's own set may
// still get the level in that window, through the gate like the driver read
// that came just before it, but by no reference; its pin gets none.
class CaptureSinkInTheWindowTest : public HandlerTeardownTest, public ::testing::WithParamInterface<CaptureSinkCase> {};

TEST_P(CaptureSinkInTheWindowTest, ALevelChangeTakesNoReferenceOnAProxyWhoseCountReachedZero)
{
    PropertySetDouble* pinSink = nullptr;
    if (GetParam().onPin) {
        pinSink = &proxy.AddPin("out", PINDIR_OUTPUT).OfferPropertySet();
        testsupport::MakeSink(*pinSink);
    } else {
        proxy.AnswerCopyProtection(S_OK, KSPROPERTY_SUPPORT_SET);
    }
    const auto levelsAtTheProxy = [&] { return pinSink != nullptr ? pinSink->SentValues() : proxy.SentLevels(); };
    proxy.SetDriverAnswer(S_OK, 2);
    CreateHandler();
    ASSERT_TRUE(TestClock::WaitForSleepers(1));
    Poll();
    ASSERT_EQ(levelsAtTheProxy(), std::vector<ULONG>{2});

    proxy.SetDriverAnswer(S_OK, 3);
    bool polledInTheWindow = false;
    proxy.AtCountReachedZero([&] {
        TestClock::Advance(POLL_INTERVAL_MS);
        polledInTheWindow = TestClock::WaitForSleepers(1);
    });
    graph.Remove(proxy);
    EXPECT_EQ(proxy.Release(), 0u);

    ASSERT_TRUE(polledInTheWindow);
    EXPECT_TRUE(proxy.Destroyed());
    ASSERT_TRUE(hostplatform::WaitForModuleReferences(modulesBefore)) << "the worker never left the module";
    EXPECT_EQ(proxy.ReferencesTakenAfterCountReachedZero(), 0);
    EXPECT_EQ(proxy.CallsAfterDestruction(), 0);
    EXPECT_EQ(levelsAtTheProxy(), GetParam().levelsOfTwoPolls) << "the level did not go by the gate";
    EXPECT_EQ(firstSink.SentValues(), (std::vector<ULONG>{2, 3})) << "the other sinks still get the level";
    EXPECT_EQ(lastSink.SentValues(), (std::vector<ULONG>{2, 3}));
    EXPECT_EQ(objects.Added(), 0);
    EXPECT_EQ(firstSink.References(), 0);
    EXPECT_EQ(graph.References(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, CaptureSinkInTheWindowTest,
                         ::testing::Values(CaptureSinkCase{"ItsOwnPropertySet", false, {2, 3}},
                                           CaptureSinkCase{"ItsPin", true, {2}}),
                         testsupport::CaseName());

// A sink whose Set is the application's moment to let go of the proxy from
// a thread of its own; it returns once the proxy's count has reached 0, so
// that the worker goes on with the level change while the proxy is in its
// destruction.
class SinkLettingTheApplicationGoAtSet : public PropertySetDouble {
public:
    using PropertySetDouble::PropertySetDouble;
    HRESULT STDMETHODCALLTYPE Set(REFGUID propertySet, DWORD propertyId, LPVOID instance, DWORD instanceSize,
                                  LPVOID data, DWORD dataSize) override
    {
        if (std::function<void()> application = std::exchange(letGo, nullptr)) {
            application();
        }
        return PropertySetDouble::Set(propertySet, propertyId, instance, instanceSize, data, dataSize);
    }
    std::function<void()> letGo;
};

// The application's last release lands while the worker is in the middle of
// a level change, before the capture filter's own set: once the proxy's
// destruction has closed the gate, the worker must send nothing more, not to
// the proxy, which is in its destruction, nor to a sink after it.
class ApplicationReleaseTest : public tests::HostHandlerFixture {
protected:
    void SetUp() override
    {
        HostHandlerFixture::SetUp();
        TestClock::Enable();
        modulesBefore = hostplatform::ModuleReferences();
    }
    int modulesBefore = 0;
};

TEST_F(ApplicationReleaseTest, ALevelChangeStopsAtTheProxyInItsDestruction)
{
    testsupport::GraphDouble graph;
    SinkLettingTheApplicationGoAtSet earlierSink("earlier:ks");
    testsupport::MakeSink(earlierSink);
    FilterWithSink earlier("earlier", earlierSink);
    ProxyFilterDouble proxy{"proxy", ProxyFilterDouble::IdentityKind::SeparateObject};
    FilterDouble later{"later"};
    PropertySetDouble& laterSink = later.OfferPropertySet();
    testsupport::MakeSink(laterSink);
    graph.Add(earlier);
    graph.Add(proxy);
    graph.Add(later);
    proxy.AnswerCopyProtection(S_OK, KSPROPERTY_SUPPORT_SET);
    proxy.SetDriverAnswer(S_OK, 2);
    proxy.AddRef();  // the application's
    HRESULT result = E_UNEXPECTED;
    ASSERT_NE(tests::Aggregate(proxy, &result), nullptr);
    ASSERT_TRUE(TestClock::WaitForSleepers(1));
    TestClock::Advance(POLL_INTERVAL_MS);
    ASSERT_TRUE(TestClock::WaitForSleepers(1));
    ASSERT_EQ(proxy.SentLevels(), std::vector<ULONG>{2});

    proxy.SetDriverAnswer(S_OK, 3);
    std::thread application;
    std::atomic<bool> letGo{false};
    earlierSink.letGo = [&] {
        // The destructor waits for the worker only after the gate is closed.
        const int waitsBefore = hostplatform::CallCount(HostFunction::WaitForMultipleObjects);
        application = std::thread([&] {
            graph.Remove(proxy);  // a graph lets go of the proxy before its count can reach 0
            proxy.Release();
        });
        letGo = true;
        WithinRealSeconds([&] { return hostplatform::CallCount(HostFunction::WaitForMultipleObjects) > waitsBefore; });
    };
    TestClock::Advance(POLL_INTERVAL_MS);
    ASSERT_TRUE(WithinRealSeconds([&] { return letGo.load(); }));
    application.join();
    EXPECT_TRUE(proxy.Destroyed());
    ASSERT_TRUE(hostplatform::WaitForModuleReferences(modulesBefore)) << "the worker never left the module";
    EXPECT_EQ(proxy.ReferencesTakenAfterCountReachedZero(), 0);
    EXPECT_EQ(proxy.CallsAfterDestruction(), 0);
    EXPECT_EQ(proxy.SentLevels(), std::vector<ULONG>{2}) << "a level reached the proxy in its destruction";
    EXPECT_EQ(laterSink.SentValues(), std::vector<ULONG>{2}) << "the level change went on past the closed gate";
    EXPECT_EQ(earlierSink.SentValues(), (std::vector<ULONG>{2, 3}));
    EXPECT_EQ(earlierSink.References(), 0);
    EXPECT_EQ(laterSink.References(), 0);
    EXPECT_EQ(graph.References(), 0);
}

}  // namespace
