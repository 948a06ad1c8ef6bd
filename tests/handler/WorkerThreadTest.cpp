#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "tests/handler/TestWorker.h"

namespace {

using tests::TestWorker;
using tests::WorkerObservations;

DWORD ExitCodeOf(HANDLE thread)
{
    // Starts as a value no test expects, so a call that fails without writing it cannot pass for
    // exit code 0.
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
    // The handle from Begin is still used after Wait, so Wait must leave it open. The limit of 10
    // seconds turns a thread that never ends into a failure instead of a hang.
    EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(ExitCodeOf(thread), 0u);
}

// As in the handler, the WorkerThread is not the first base, and the body is
// virtual: the thread must call it on the whole object, not on its
// WorkerThread part, and dispatch to the override.
struct Recorder {
    virtual ~Recorder() = default;
    std::atomic<const void*> recordedBy{nullptr};
    std::atomic<bool> overrideRan{false};
};

class RecordingWorkerBase : public Recorder, public orvantek::WorkerThread {
public:
    // Start receives a pointer to this method, and calling through it dispatches on the object. If
    // this version ran instead, overrideRan would stay false and recordedBy null.
    virtual void Record() { recordedBy = nullptr; }
};

class RecordingWorker final : public RecordingWorkerBase {
public:
    // The wait belongs in the most derived destructor: once it has ended, the object is only a
    // RecordingWorkerBase and a late thread would no longer reach the override.
    ~RecordingWorker() override { Wait(); }
    HANDLE Begin() { return Start<RecordingWorkerBase>(this, &RecordingWorkerBase::Record); }
    void Record() override
    {
        recordedBy = this;
        overrideRan = true;
    }
};

TEST(WorkerThread, CallsTheBodyOnTheWholeObjectWhenItsWorkerThreadIsNotTheFirstBase)
{
    RecordingWorker worker;
    // Compared as void pointers, because comparing the typed pointers would adjust for the offset
    // and find them equal.
    ASSERT_NE(static_cast<void*>(static_cast<orvantek::WorkerThread*>(&worker)), static_cast<void*>(&worker))
        << "the fixture needs a WorkerThread at a non-zero offset";
    ASSERT_NE(worker.Begin(), nullptr);
    worker.Wait();
    EXPECT_TRUE(worker.overrideRan);
    EXPECT_EQ(worker.recordedBy.load(), static_cast<const void*>(&worker));
}

// Destroyed right after its start, the worker either had entered its
// routine, and then the destruction waits until the body has seen the stop
// and the exit steps have run, or had not, and then none of it runs, then
// or later.
TEST(WorkerThread, DestroyingRightAfterStartWaitsForAWholeRunOrAbandonsTheThreadBeforeAnyOfIt)
{
    // Repeated, so that some rounds destroy the worker before its thread begins.
    constexpr int ROUNDS = 100;
    const auto seen = std::make_unique<WorkerObservations[]>(ROUNDS);
    for (int round = 0; round < ROUNDS; ++round) {
        {
            TestWorker worker(seen[round], &TestWorker::UntilStopped);
            ASSERT_NE(worker.Begin(), nullptr);
        }
        ASSERT_EQ(seen[round].bodySawStop.load(), seen[round].bodyRan.load()) << "round " << round;
        ASSERT_EQ(seen[round].exitSteps, seen[round].bodyRan ? 1 : 0) << "round " << round;
    }
    // An abandoned thread that ran anyway would do so once it got to start.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (int round = 0; round < ROUNDS; ++round) {
        ASSERT_EQ(seen[round].exitSteps, seen[round].bodyRan ? 1 : 0) << "round " << round;
    }
}

TEST(WorkerThread, WaitHoldsUntilTheBodyAndTheExitStepsHaveReturned)
{
    std::promise<void> bodyEntered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    WorkerObservations seen;
    TestWorker worker(seen, [&](TestWorker&) {
        bodyEntered.set_value();
        released.wait();
    });
    ASSERT_NE(worker.Begin(), nullptr);
    // From here on the body is known to be running, so the timeout below cannot come from a thread
    // that had not begun.
    bodyEntered.get_future().wait();

    // Wait blocks, so it gets a thread of its own. Without std::launch::async the task could be
    // deferred, and wait_for would then not report a timeout.
    auto waited = std::async(std::launch::async, [&] { worker.Wait(); });
    // EXPECT and not ASSERT: leaving the test here would skip release.set_value while the body
    // still waits for it.
    EXPECT_EQ(waited.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
        << "Wait returned while the body was still running";
    release.set_value();
    waited.get();
    EXPECT_EQ(seen.exitSteps, 1) << "Wait returned before the exit steps";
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
    // A second Wait on an ended thread must return too, and must not repeat the exit steps, which
    // would make the count 2.
    finished.Wait();
    EXPECT_EQ(seen.exitSteps, 1);
}

}  // namespace
