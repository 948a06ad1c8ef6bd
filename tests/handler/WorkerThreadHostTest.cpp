// The worker thread and the event owner against failing and counted platform
// calls.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "common/EventHandle.h"
#include "tests/handler/HostHandlerFixture.h"
#include "tests/handler/TestWorker.h"

namespace {

using hostplatform::CallCount;
using hostplatform::HostFunction;
using hostplatform::OpenHandleCount;

class WorkerThreadOnHost : public tests::HostHandlerFixture {};

// Destroys `worker` on a thread of its own; true when the destruction has
// returned within `limit`. One that still waits then is left waiting.
bool DestroyedWithin(std::unique_ptr<tests::TestWorker> worker, std::chrono::milliseconds limit)
{
    auto destroyed = std::make_shared<std::atomic<bool>>(false);
    std::thread([destroyed, doomed = worker.release()] {
        delete doomed;
        destroyed->store(true);
    }).detach();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!destroyed->load() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return destroyed->load();
}

// Without the event it sets when done, its own module reference, its start
// record or the thread, nothing runs and nothing is kept: neither a handle
// nor a reference on the module.
TEST_F(WorkerThreadOnHost, FailedStartLeavesItIdleWithTheErrorAndNothingKept)
{
    for (const HostFunction failing : {HostFunction::CreateEventA, HostFunction::CreateThread,
                                       HostFunction::GetModuleHandleExW, HostFunction::Allocation}) {
        SCOPED_TRACE(static_cast<int>(failing));
        hostplatform::Reset();
        const int modulesBefore = hostplatform::ModuleReferences();
        tests::WorkerObservations seen;
        {
            tests::TestWorker worker(seen, [](tests::TestWorker&) {});
            hostplatform::FailCall(failing, 1, ERROR_NOT_ENOUGH_MEMORY);
            EXPECT_EQ(worker.Begin(), nullptr);
            EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
            EXPECT_EQ(hostplatform::ModuleReferences(), modulesBefore);
            worker.Wait();
        }
        EXPECT_FALSE(seen.bodyRan);
        EXPECT_EQ(OpenHandleCount(), handlesBefore);
    }
}

// The destruction waits only until the thread is done with the object; the
// thread gives its module reference back by itself as it ends, a moment later.
TEST_F(WorkerThreadOnHost, ThreadHoldsTheModuleUntilItEnds)
{
    const int modulesBefore = hostplatform::ModuleReferences();
    tests::WorkerObservations seen;
    {
        tests::TestWorker worker(seen, &tests::TestWorker::UntilStopped);
        ASSERT_NE(worker.Begin(), nullptr);
        EXPECT_EQ(hostplatform::ModuleReferences(), modulesBefore + 1);
    }
    EXPECT_TRUE(hostplatform::WaitForModuleReferences(modulesBefore)) << "the ended thread kept its module reference";
}

// A thread's start needs the loader lock, which the destroying thread may
// hold: destroyed before its thread has entered its routine, the object
// does not wait for it, and the thread, once it starts, runs nothing of the
// object and leaves the module.
TEST_F(WorkerThreadOnHost, DestroyedBeforeItsThreadEntersItDoesNotWaitForIt)
{
    const int modulesBefore = hostplatform::ModuleReferences();
    tests::WorkerObservations seen;
    hostplatform::HoldThreadStarts();
    auto worker = std::make_unique<tests::TestWorker>(seen, &tests::TestWorker::UntilStopped);
    ASSERT_NE(worker->Begin(), nullptr);

    const bool returned = DestroyedWithin(std::move(worker), std::chrono::seconds(2));
    hostplatform::LetThreadsStart();

    EXPECT_TRUE(returned) << "the destruction waited for a thread that had not started";
    EXPECT_TRUE(hostplatform::WaitForModuleReferences(modulesBefore)) << "the thread kept its module reference";
    EXPECT_FALSE(seen.bodyRan);
    EXPECT_EQ(seen.exitSteps, 0);
}

// ExitProcess ends a worker before DLL_PROCESS_DETACH, where a release may
// come from, without its event: a thread that has ended is done with the
// object too. Here the body ends its thread as that would, giving back the
// thread's module reference.
TEST_F(WorkerThreadOnHost, DestructionReturnsOnceTheThreadHasEndedWithoutItsEvent)
{
    const int modulesBefore = hostplatform::ModuleReferences();
    tests::WorkerObservations seen;
    auto worker = std::make_unique<tests::TestWorker>(seen, [](tests::TestWorker&) {
        static const char ANCHOR = 0;
        HMODULE module = nullptr;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(&ANCHOR), &module);
        CoUninitialize();  // the worker's, so that no later test finds the apartment joined
        FreeLibraryAndExitThread(module, 0);
    });
    const HANDLE thread = worker->Begin();
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);

    EXPECT_TRUE(DestroyedWithin(std::move(worker), std::chrono::seconds(10)))
        << "the destruction waited for the event of a thread that had ended";
    EXPECT_TRUE(seen.bodyRan);
    EXPECT_EQ(seen.exitSteps, 0);
    EXPECT_EQ(hostplatform::ModuleReferences(), modulesBefore);
}

// The thread's handle and the event it sets when done with the object.
TEST_F(WorkerThreadOnHost, DestructionClosesBothItsHandlesOnce)
{
    tests::WorkerObservations seen;
    {
        tests::TestWorker worker(seen, &tests::TestWorker::UntilStopped);
        ASSERT_NE(worker.Begin(), nullptr);
        EXPECT_EQ(OpenHandleCount(), handlesBefore + 2);
        // Entered, so that the destruction waits for it.
        while (!seen.bodyRan) {
            std::this_thread::yield();
        }
    }
    EXPECT_TRUE(seen.bodySawStop);
    EXPECT_EQ(OpenHandleCount(), handlesBefore);
    EXPECT_EQ(CallCount(HostFunction::CloseHandle), 2);
}

class EventHandleOnHost : public tests::HostHandlerFixture {};

TEST_F(EventHandleOnHost, FailedCreationHoldsNothingAndKeepsTheError)
{
    hostplatform::FailCall(HostFunction::CreateEventA, 1, ERROR_NOT_ENOUGH_QUOTA);
    {
        orvantek::EventHandle event(true, false);
        EXPECT_FALSE(event.IsValid());
        EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_QUOTA);
        EXPECT_FALSE(event.Signal());
    }
    EXPECT_EQ(CallCount(HostFunction::SetEvent), 0);
    EXPECT_EQ(CallCount(HostFunction::CloseHandle), 0);
}

TEST_F(EventHandleOnHost, ClosesItsEventExactlyOnce)
{
    {
        orvantek::EventHandle event(true, false);
        ASSERT_TRUE(event.IsValid());
        EXPECT_EQ(OpenHandleCount(), handlesBefore + 1);
        event.Close();
        EXPECT_FALSE(event.IsValid());
        EXPECT_EQ(OpenHandleCount(), handlesBefore);
        event.Close();
    }
    EXPECT_EQ(CallCount(HostFunction::CloseHandle), 1);

    {
        orvantek::EventHandle closedByDestructor(true, false);
    }
    EXPECT_EQ(CallCount(HostFunction::CloseHandle), 2);
}

}  // namespace
