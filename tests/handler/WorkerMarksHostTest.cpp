// The marks of the module's worker threads, on which every last release
// decides whether it may wait: taken by the first start, shared by every
// worker, and kept by a worker that is done with its object but still on its
// way out of the module.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "handler/CreateHandlerInstance.h"
#include "handler/ModuleWorkerThreads.h"
#include "relay/PollLoop.h"
#include "tests/handler/FilterWithSink.h"
#include "tests/handler/HostHandlerFixture.h"
#include "tests/handler/SinkHoldingTheProxy.h"
#include "tests/handler/TestWorker.h"
#include "tests/handler/WithinRealSeconds.h"
#include "testsupport/doubles/CopyProtectionSink.h"
#include "testsupport/doubles/GraphDouble.h"
#include "testsupport/doubles/ProxyFilterDouble.h"

namespace {

using hostplatform::HostFunction;
using hostplatform::TestClock;
using testsupport::ProxyFilterDouble;

// The two TLS indexes that two fresh TlsAlloc calls give (the lowest free
// ones): a slot that leaked moves them on.
std::vector<DWORD> NextTwoFreeTlsIndexes()
{
    std::vector<DWORD> indexes{TlsAlloc(), TlsAlloc()};
    for (const DWORD index : indexes) {
        if (index != TLS_OUT_OF_INDEXES) {
            TlsFree(index);
        }
    }
    return indexes;
}

// Each test starts before the first worker of the module, with no slot taken;
// the fixture has seen every earlier worker leave.
class WorkerMarksOnHost : public tests::HostHandlerFixture {
protected:
    void SetUp() override
    {
        HostHandlerFixture::SetUp();
        orvantek::FreeWorkerThreadMarks();
    }
};

// Two workers started at once on two threads both find no slot and both take
// one: one slot stays and marks both workers, the other goes back.
TEST_F(WorkerMarksOnHost, TwoFirstStartsAtOnceKeepOneSlotThatMarksBothWorkers)
{
    const std::vector<DWORD> freeBefore = NextTwoFreeTlsIndexes();
    ASSERT_EQ(std::count(freeBefore.begin(), freeBefore.end(), TLS_OUT_OF_INDEXES), 0);
    std::atomic<bool> firstMarked{false};
    std::atomic<bool> secondMarked{false};
    tests::WorkerObservations firstSeen;
    tests::WorkerObservations secondSeen;
    {
        tests::TestWorker first(firstSeen,
                                [&](tests::TestWorker& self) { firstMarked = orvantek::OnWorkerThreadOf(&self); });
        tests::TestWorker second(secondSeen,
                                 [&](tests::TestWorker& self) { secondMarked = orvantek::OnWorkerThreadOf(&self); });
        const int allocationsBefore = hostplatform::CallCount(HostFunction::TlsAlloc);
        hostplatform::GatherCalls(HostFunction::TlsAlloc, 2);
        std::thread otherCreator([&] { EXPECT_NE(second.Begin(), nullptr); });
        EXPECT_NE(first.Begin(), nullptr);
        otherCreator.join();
        ASSERT_EQ(hostplatform::CallCount(HostFunction::TlsAlloc), allocationsBefore + 2)
            << "the two starts did not both take a slot";
        // A worker destroyed before its thread has entered is abandoned, and
        // its body never runs.
        ASSERT_TRUE(tests::WithinRealSeconds([&] { return firstSeen.bodyRan && secondSeen.bodyRan; }));
    }
    ASSERT_TRUE(WorkersHaveLeft());
    EXPECT_TRUE(firstSeen.bodyRan);
    EXPECT_TRUE(secondSeen.bodyRan);
    EXPECT_TRUE(firstMarked) << "the first worker is not marked as itself";
    EXPECT_TRUE(secondMarked) << "the second worker is not marked as itself";

    orvantek::FreeWorkerThreadMarks();
    EXPECT_EQ(NextTwoFreeTlsIndexes(), freeBefore) << "a slot was kept besides the one the module gave back";
}

// Without a slot no worker could be told from an application's thread: the
// start fails with TlsAlloc's error, before any thread, and keeps nothing.
TEST_F(WorkerMarksOnHost, AFirstStartWithoutASlotFailsWithItsErrorAndStartsNoThread)
{
    const int modulesBefore = hostplatform::ModuleReferences();
    tests::WorkerObservations seen;
    {
        tests::TestWorker worker(seen, [](tests::TestWorker&) {});
        hostplatform::FailCall(HostFunction::TlsAlloc, 1, ERROR_NOT_ENOUGH_MEMORY);
        EXPECT_EQ(worker.Begin(), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
        EXPECT_EQ(hostplatform::ModuleReferences(), modulesBefore);
    }
    EXPECT_FALSE(seen.bodyRan);
    EXPECT_EQ(hostplatform::CallCount(HostFunction::CreateThread), 0);
    EXPECT_EQ(hostplatform::OpenHandleCount(), handlesBefore);
}

// A sink whose next Set, once armed, runs the given wait first and records
// whether it had to give up.
class SinkHeldInSet : public testsupport::PropertySetDouble {
public:
    using PropertySetDouble::PropertySetDouble;

    void WaitInNextSet(std::function<bool()> waitUntilLetGo) { wait = std::move(waitUntilLetGo); }
    bool Inside() const { return inside.load(); }
    bool GaveUp() const { return gaveUp.load(); }

    HRESULT STDMETHODCALLTYPE Set(REFGUID propertySet, DWORD propertyId, LPVOID instance, DWORD instanceSize,
                                  LPVOID data, DWORD dataSize) override
    {
        if (std::function<bool()> waitUntilLetGo = std::exchange(wait, nullptr)) {
            inside = true;
            gaveUp = !waitUntilLetGo();
        }
        return PropertySetDouble::Set(propertySet, propertyId, instance, instanceSize, data, dataSize);
    }

private:
    std::function<bool()> wait;
    std::atomic<bool> inside{false};
    std::atomic<bool> gaveUp{false};
};

// Two handlers, each in a graph of its own. A's graph holds a sink that keeps
// B's proxy alive, and the application has let go of everything else of B.
// When A goes, its worker gives that sink back after it is done with A: B's
// last release comes on A's worker, on its way out of the module. B's worker
// meanwhile is inside a renderer's Set that waits for A's worker to leave (a
// renderer's lock that A's thread holds through the release, say). B's
// destruction must be handed over to B's worker, not waited for there.
TEST_F(WorkerMarksOnHost, AWorkerDoneWithItsObjectHandsOverTheDestructionItsSinkReleaseStarts)
{
    TestClock::Enable();
    const int modulesBefore = hostplatform::ModuleReferences();
    ProxyFilterDouble proxyA{"proxyA"};
    ProxyFilterDouble proxyB{"proxyB"};
    testsupport::GraphDouble graphA{"graphA"};
    testsupport::GraphDouble graphB{"graphB"};
    tests::SinkHoldingTheProxy keeperSink("keeper:ks", *proxyB.Unknown());
    tests::FilterWithSink keeper("keeper", keeperSink);
    SinkHeldInSet rendererSink("renderer:ks");
    tests::FilterWithSink renderer("renderer", rendererSink);
    testsupport::MakeSink(keeperSink);
    testsupport::MakeSink(rendererSink);
    graphA.Add(proxyA);
    graphA.Add(keeper);
    graphB.Add(proxyB);
    graphB.Add(renderer);
    for (ProxyFilterDouble* proxy : {&proxyA, &proxyB}) {
        proxy->SetDriverAnswer(S_OK, 2);
        proxy->AddRef();  // the application's
        HRESULT result = E_UNEXPECTED;
        orvantek::NonDelegatingUnknown* inner = orvantek::CreateHandlerInstance(proxy->Identity(), &result);
        ASSERT_NE(inner, nullptr);
        ASSERT_EQ(result, S_OK);
        inner->InnerAddRef();  // the proxy's
        proxy->SetInner(inner);
    }
    ASSERT_TRUE(TestClock::WaitForSleepers(2));
    TestClock::Advance(orvantek::POLL_INTERVAL_MS);
    ASSERT_TRUE(TestClock::WaitForSleepers(2));
    ASSERT_EQ(keeperSink.SentValues(), std::vector<ULONG>{2});
    ASSERT_EQ(rendererSink.SentValues(), std::vector<ULONG>{2});

    EXPECT_EQ(proxyB.Release(), 1u) << "the keeper, which only A's sinks hold now, keeps B";
    rendererSink.WaitInNextSet([&] { return hostplatform::WaitForModuleReferences(modulesBefore + 1); });
    proxyB.SetDriverAnswer(S_OK, 3);
    TestClock::Advance(orvantek::POLL_INTERVAL_MS);
    ASSERT_TRUE(tests::WithinRealSeconds([&] { return rendererSink.Inside(); }));

    EXPECT_EQ(proxyA.Release(), 0u);

    ASSERT_TRUE(WorkersHaveLeft());
    EXPECT_FALSE(rendererSink.GaveUp()) << "A's worker waited for B's instead of handing B's destruction over";
    EXPECT_TRUE(proxyA.Destroyed());
    EXPECT_TRUE(proxyB.Destroyed());
    EXPECT_EQ(proxyB.CallsAfterDestruction(), 0);
    EXPECT_EQ(keeperSink.References(), 0);
    EXPECT_EQ(rendererSink.References(), 0);
    EXPECT_EQ(objects.Added(), 0);
}

}  // namespace
