// The worker thread and the event owner against failing and counted platform
// calls.
#include <gtest/gtest.h>

#include "common/EventHandle.h"
#include "tests/handler/HostHandlerFixture.h"
#include "tests/handler/TestWorker.h"

namespace {

using hostplatform::CallCount;
using hostplatform::HostFunction;
using hostplatform::OpenHandleCount;

class WorkerThreadOnHost : public tests::HostHandlerFixture {};

// Without the event it sets when done, its own module reference, or the
// thread, nothing runs and nothing is kept: neither a handle nor a reference
// on the module.
TEST_F(WorkerThreadOnHost, FailedStartLeavesItIdleWithTheErrorAndNothingKept)
{
    for (const HostFunction failing :
         {HostFunction::CreateEventA, HostFunction::CreateThread, HostFunction::GetModuleHandleExW}) {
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

// The thread's handle and the event it sets when done with the object.
TEST_F(WorkerThreadOnHost, DestructionClosesBothItsHandlesOnce)
{
    tests::WorkerObservations seen;
    {
        tests::TestWorker worker(seen, &tests::TestWorker::UntilStopped);
        ASSERT_NE(worker.Begin(), nullptr);
        EXPECT_EQ(OpenHandleCount(), handlesBefore + 2);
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
