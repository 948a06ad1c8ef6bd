/*
 * Checks the host's version of Win32 events, threads and handles: signalling and waits, exit
 * codes, bad handles, the last error, interlocked counters, and heavy use from many threads. Start
 * routines get a pointer to something on the stack of the code that starts them, such as a Gate or
 * a Job, so that code must not leave before the routine is done with it; it waits on the thread
 * handle or, once that is closed, polls an atomic. OpenHandleCount is compared with exact numbers,
 * which relies on the fixture's clean start.
 */
#include <atomic>
#include <thread>
#include <vector>

#include "HostPlatformTest.h"

namespace hostplatform_tests {
namespace {

using hostplatform::OpenHandleCount;

class HandleTest : public HostPlatformTest {};

TEST_F(HandleTest, ManualResetStaysSignalledAutoResetReleasesOneWait)
{
    // secondWait is the answer to a second wait with no SetEvent in between: a manual-reset event
    // is still signalled, while an auto-reset event was used up by the first wait.
    struct Case {
        BOOL manualReset;
        DWORD secondWait;
    };
    for (const Case c : {Case{TRUE, WAIT_OBJECT_0}, Case{FALSE, WAIT_TIMEOUT}}) {
        SCOPED_TRACE(c.manualReset);
        ScopedHandle event(CreateEventA(nullptr, c.manualReset, FALSE, nullptr));
        ASSERT_TRUE(event);
        EXPECT_EQ(WaitForSingleObject(event.Get(), 0), WAIT_TIMEOUT);

        ASSERT_TRUE(SetEvent(event.Get()));
        EXPECT_EQ(WaitForSingleObject(event.Get(), 0), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForSingleObject(event.Get(), 0), c.secondWait);

        // This ends the signal of the manual-reset event. The auto-reset event is unsignalled by
        // now, and resetting it must succeed all the same.
        ASSERT_TRUE(ResetEvent(event.Get()));
        EXPECT_EQ(WaitForSingleObject(event.Get(), 0), WAIT_TIMEOUT);
    }
}

TEST_F(HandleTest, InitiallySignalledEvent)
{
    // Signalled from creation, so the wait returns although nothing calls SetEvent. If the initial
    // state were ignored, the test would hang.
    ScopedHandle event(CreateEventA(nullptr, FALSE, TRUE, nullptr));
    EXPECT_EQ(WaitForSingleObject(event.Get(), INFINITE), WAIT_OBJECT_0);
}

// Links a test with WaitAtGate. The release handle is borrowed and stays the test's to close; ran
// is atomic because a test may poll it while the thread sets it.
struct Gate {
    HANDLE release;
    std::atomic<bool> ran{false};
};

DWORD WINAPI WaitAtGate(LPVOID parameter)
{
    auto* gate = static_cast<Gate*>(parameter);
    WaitForSingleObject(gate->release, INFINITE);
    // Must stay the last use of the gate: a test that polls ran may return, destroying the gate
    // and closing the release event, as soon as it reads true.
    gate->ran = true;
    // Differs from both 0, with which the test's exitCode starts, and STILL_ACTIVE, so the test
    // can tell that the code really arrived.
    return 42;
}

TEST_F(HandleTest, ThreadHandleSignalsWhenStartRoutineReturnsAndKeepsExitCode)
{
    ScopedHandle release(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    Gate gate{release.Get()};
    DWORD threadId = 0;
    ScopedHandle thread(CreateThread(nullptr, 0, &WaitAtGate, &gate, 0, &threadId));
    ASSERT_TRUE(thread);
    EXPECT_NE(threadId, 0u);

    DWORD exitCode = 0;
    // The routine is held at the gate until SetEvent, so this timeout and STILL_ACTIVE do not
    // depend on timing.
    EXPECT_EQ(WaitForSingleObject(thread.Get(), 0), WAIT_TIMEOUT);
    ASSERT_TRUE(GetExitCodeThread(thread.Get(), &exitCode));
    EXPECT_EQ(exitCode, STILL_ACTIVE);

    ASSERT_TRUE(SetEvent(release.Get()));
    EXPECT_EQ(WaitForSingleObject(thread.Get(), INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(gate.ran.load());
    ASSERT_TRUE(GetExitCodeThread(thread.Get(), &exitCode));
    EXPECT_EQ(exitCode, 42u);
    EXPECT_EQ(WaitForSingleObject(thread.Get(), 0), WAIT_OBJECT_0);  // stays signalled
}

TEST_F(HandleTest, ThreadOutlivesItsClosedHandle)
{
    ScopedHandle release(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    Gate gate{release.Get()};
    HANDLE thread = CreateThread(nullptr, 0, &WaitAtGate, &gate, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(OpenHandleCount(), 2);

    // Gives up the handle only. The count drops to 1, the release event, while the thread is still
    // held at the gate.
    ASSERT_TRUE(CloseHandle(thread));
    EXPECT_EQ(OpenHandleCount(), 1);
    ASSERT_TRUE(SetEvent(release.Get()));

    // The routine still runs to its end; nothing waits on it, so poll.
    while (!gate.ran.load()) {
        std::this_thread::yield();
    }
}

TEST_F(HandleTest, BadHandlesFailWithInvalidHandle)
{
    HANDLE closed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(CloseHandle(closed));
    // Created after the close above, so the host must not give it the closed handle's value. If it
    // did, the first wait in the loop would hang on this unsignalled event.
    ScopedHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    DWORD exitCode = 0;

    for (HANDLE bad : {closed, static_cast<HANDLE>(nullptr), reinterpret_cast<HANDLE>(0x12345)}) {
        SetLastError(ERROR_SUCCESS);
        // INFINITE shows that a bad handle is refused before any waiting starts.
        EXPECT_EQ(WaitForSingleObject(bad, INFINITE), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(CloseHandle(bad));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(SetEvent(bad));
    }
    EXPECT_FALSE(GetExitCodeThread(event.Get(), &exitCode));  // an event is no thread
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// Returns its parameter as the exit code. The step through ULONG_PTR makes the narrowing to 32
// bits an integer conversion; a null parameter gives 0.
DWORD WINAPI ReturnParameter(LPVOID parameter)
{
    return static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(parameter));
}

TEST_F(HandleTest, CreateThreadRefusesFlagsAndMissingRoutine)
{
    constexpr DWORD CREATE_SUSPENDED = 0x4;
    // The routine is valid, so the flag alone causes the refusal.
    EXPECT_EQ(CreateThread(nullptr, 0, &ReturnParameter, nullptr, CREATE_SUSPENDED, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
    // Neither refused call may leave a handle behind.
    EXPECT_EQ(OpenHandleCount(), 0);
}

TEST_F(HandleTest, OpenHandleCountFollowsCreateAndClose)
{
    EXPECT_EQ(OpenHandleCount(), 0);
    ScopedHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    ScopedHandle thread(CreateThread(nullptr, 0, &ReturnParameter, nullptr, 0, nullptr));
    EXPECT_EQ(OpenHandleCount(), 2);
    EXPECT_EQ(WaitForSingleObject(thread.Get(), INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(OpenHandleCount(), 2);  // an ended thread's handle stays open until closed
    // Closed by hand to check the result. Close also empties the owner, so its destructor does not
    // close the handle again.
    ASSERT_TRUE(thread.Close());
    ASSERT_TRUE(event.Close());
    EXPECT_EQ(OpenHandleCount(), 0);
}

TEST_F(HandleTest, LastErrorBelongsToEachThread)
{
    SetLastError(ERROR_ACCESS_DENIED);
    DWORD seenByOther = 0;
    std::thread other([&] {
        // Read before this thread sets an error of its own: a new thread starts with ERROR_SUCCESS
        // and does not inherit ERROR_ACCESS_DENIED.
        seenByOther = GetLastError();
        SetLastError(ERROR_MORE_DATA);
    });
    other.join();
    EXPECT_EQ(seenByOther, ERROR_SUCCESS);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(HandleTest, InterlockedReturnsNewValueAndCountsExactlyUnderContention)
{
    LONG volatile value = 0;
    EXPECT_EQ(InterlockedIncrement(&value), 1);
    EXPECT_EQ(InterlockedDecrement(&value), 0);
    EXPECT_EQ(InterlockedDecrement(&value), -1);

    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                InterlockedIncrement(&value);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // The three calls above leave -1, and 8 threads add 10000 each, giving 79999. A lost update
    // would make it smaller.
    EXPECT_EQ(value, 80000 - 1);
}

// Lives on the stack of the round that starts the thread. The value is the exit code that round
// expects back.
struct Job {
    HANDLE start;
    DWORD value;
};

DWORD WINAPI WaitThenReturn(LPVOID parameter)
{
    auto* job = static_cast<Job*>(parameter);
    // A failed wait returns 0, which is no job's value, so the worker notices it as a wrong exit
    // code.
    return WaitForSingleObject(job->start, INFINITE) == WAIT_OBJECT_0 ? job->value : 0;
}

// Many threads create events and threads, signal, wait and close at once;
// some close the thread handle before the thread has ended. Every handle is
// given back and every exit code arrives.
TEST_F(HandleTest, ConcurrentCreateWaitCloseCyclesLeaveNoHandle)
{
    constexpr int WORKERS = 16;
    constexpr int CYCLES = 200;
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < WORKERS; ++w) {
        workers.emplace_back([&failures, w] {
            for (int i = 0; i < CYCLES; ++i) {
                // Even rounds use a manual-reset event and odd rounds an auto-reset one. Both will
                // do, as only one thread waits on each.
                HANDLE start = CreateEventA(nullptr, (i % 2) == 0, FALSE, nullptr);
                // Values differ over the whole test, from 0 * 200 + 0 + 1 = 1 to 15 * 200 + 199 +
                // 1 = 3200, so an exit code that belongs to another thread is noticed.
                Job job{start, static_cast<DWORD>(w * CYCLES + i + 1)};
                HANDLE thread = CreateThread(nullptr, 0, &WaitThenReturn, &job, 0, nullptr);
                if (start == nullptr || thread == nullptr) {
                    ++failures;
                    CloseHandle(thread);
                    CloseHandle(start);
                    continue;
                }
                // The new thread may not have reached its wait yet; the event stays signalled
                // until it does.
                SetEvent(start);
                DWORD exitCode = 0;
                // The wait comes first because the exit code is STILL_ACTIVE until the thread
                // ends, and because job must not go out of scope while the thread reads it.
                if (WaitForSingleObject(thread, INFINITE) != WAIT_OBJECT_0 || !GetExitCodeThread(thread, &exitCode) ||
                    exitCode != job.value) {
                    ++failures;
                }
                if (!CloseHandle(thread) || !CloseHandle(start)) {
                    ++failures;
                }
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(OpenHandleCount(), 0);
}

TEST_F(HandleTest, ConcurrentCloseOfRunningThreads)
{
    constexpr int WORKERS = 8;
    constexpr int CYCLES = 200;
    std::atomic<int> finished{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < WORKERS; ++w) {
        workers.emplace_back([&finished] {
            for (int i = 0; i < CYCLES; ++i) {
                HANDLE thread = CreateThread(
                    nullptr, 0,
                    [](LPVOID counter) -> DWORD {
                        ++*static_cast<std::atomic<int>*>(counter);
                        return 0;
                    },
                    &finished, 0, nullptr);
                CloseHandle(thread);  // usually before the thread has ended
            }
        });
    }
    // Joining ends only the threads that create others; those they created may still be running.
    for (std::thread& worker : workers) {
        worker.join();
    }
    // With the handles closed, the counter is the only sign of the end: 8 * 200 = 1600 increments.
    // Returning earlier would destroy finished while threads still add to it.
    while (finished.load() < WORKERS * CYCLES) {
        std::this_thread::yield();
    }
    EXPECT_EQ(OpenHandleCount(), 0);
}

}  // namespace
}  // namespace hostplatform_tests
