#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "tests/handler/WorkerThreadTestSupport.h"

namespace {

using handler_tests::TestWorker;
using handler_tests::WorkerObservations;

DWORD ExitCodeOf(HANDLE thread)
{
    DWORD exitCode = 0xDEADu;
    EXPECT_NE(GetExitCodeThread(thread, &exitCode), FALSE);
    return exitCode;
}

TEST(WorkerThread, RunsTheBodyOnItsOwnThreadThenTheExitStepsAndEndsWithCodeZero)
{
    WorkerObservations seen;
    TestWorker worker(seen, [](TestWorker&) {});
    const HANDLE thread = worker.Begin();
    ASSERT_NE(thread, nullptr);
    worker.Wait();

    EXPECT_TRUE(seen.bodyRan);
    EXPECT_NE(seen.bodyThread, std::this_thread::get_id());
    EXPECT_EQ(seen.exitSteps, 1);
    EXPECT_EQ(seen.exitThread, seen.bodyThread);
    EXPECT_TRUE(seen.exitRanWhileRunning) << "OnThreadExit runs before the thread lets go of the object";
    EXPECT_FALSE(worker.IsRunning());
    EXPECT_EQ(ExitCodeOf(thread), 0u);
}

// The body sits in a base other than the first, and is virtual: the call must
// apply the member pointer's this adjustment and dispatch to the override.
struct Recorder {
    virtual ~Recorder() = default;
    virtual void Record() { recordedBy = nullptr; }
    std::atomic<const Recorder*> recordedBy{nullptr};
    std::atomic<bool> overrideRan{false};
};

class RecordingWorker final : public orvantek::WorkerThread, public Recorder {
public:
    ~RecordingWorker() override { Wait(); }
    HANDLE Begin() { return Start<RecordingWorker>(this, &Recorder::Record); }
    void Record() override
    {
        recordedBy = static_cast<const Recorder*>(this);
        overrideRan = true;
    }
};

TEST(WorkerThread, CallsTheBodyThroughItsMemberPointerWithTheThisAdjustment)
{
    RecordingWorker worker;
    ASSERT_NE(static_cast<void*>(static_cast<Recorder*>(&worker)), static_cast<void*>(&worker))
        << "the fixture needs a non-zero adjustment";
    ASSERT_NE(worker.Begin(), nullptr);
    worker.Wait();
    EXPECT_TRUE(worker.overrideRan);
    EXPECT_EQ(worker.recordedBy.load(), static_cast<const Recorder*>(&worker));
}

TEST(WorkerThread, DestroyingRightAfterStartWaitsUntilTheBodyHasSeenTheStopAndReturned)
{
    // Repeated, so that some rounds destroy the worker before its thread begins.
    for (int round = 0; round < 100; ++round) {
        WorkerObservations seen;
        {
            TestWorker worker(seen, &TestWorker::UntilStopped);
            ASSERT_NE(worker.Begin(), nullptr);
        }
        ASSERT_TRUE(seen.bodyRan) << "round " << round;
        ASSERT_TRUE(seen.bodySawStop) << "round " << round;
        ASSERT_EQ(seen.exitSteps, 1) << "round " << round;
    }
}

TEST(WorkerThread, WaitHoldsUntilTheThreadHasEndedNotOnlyUntilRunningIsLowered)
{
    std::promise<void> runningLowered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    WorkerObservations seen;
    TestWorker worker(seen, [&](TestWorker& self) {
        self.LowerRunningFlag();
        runningLowered.set_value();
        released.wait();  // still on the worker thread, still in the module's code
    });
    const HANDLE thread = worker.Begin();
    ASSERT_NE(thread, nullptr);
    runningLowered.get_future().wait();

    auto waited = std::async(std::launch::async, [&] { worker.Wait(); });
    EXPECT_EQ(waited.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
        << "Wait returned while the thread was still executing";
    release.set_value();
    waited.get();
    EXPECT_EQ(ExitCodeOf(thread), 0u) << "Wait returned before the thread ended";
}

TEST(WorkerThread, WaitReturnsAtOnceWithoutAThreadAndOnceTheThreadHasEnded)
{
    WorkerObservations seen;
    TestWorker neverStarted(seen, [](TestWorker&) {});
    neverStarted.Wait();
    EXPECT_FALSE(seen.bodyRan);

    TestWorker finished(seen, [](TestWorker&) {});
    ASSERT_NE(finished.Begin(), nullptr);
    finished.Wait();
    finished.Wait();
    EXPECT_EQ(seen.exitSteps, 1);
}

}  // namespace
