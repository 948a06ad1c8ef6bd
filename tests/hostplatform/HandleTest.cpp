// What events, threads and handles do is stated in the platform contract
// tests, which run here and under Wine; these are the host layer's own.
#include <atomic>
#include <thread>
#include <vector>

#include "HostPlatformFixture.h"
#include "testsupport/ThreadGate.h"

namespace tests {
namespace {

using hostplatform::OpenHandleCount;
using testsupport::Gate;
using testsupport::WaitAtGate;

class HandleTest : public HostPlatformFixture {};

// Host-only: on Windows a made-up value may name another live object.
TEST_F(HandleTest, MadeUpHandlesFailWithInvalidHandle)
{
    auto* const madeUp = reinterpret_cast<HANDLE>(0x12345);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(WaitForSingleObject(madeUp, INFINITE), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(CloseHandle(madeUp));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(SetEvent(madeUp));
    DWORD exitCode = 0;
    EXPECT_FALSE(GetExitCodeThread(madeUp, &exitCode));
}

DWORD WINAPI ReturnParameter(LPVOID parameter)
{
    return static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(parameter));
}

// Host-only: the layer supports creation flags 0 only (Windows would start the
// thread suspended) and refuses a null routine (Windows would crash in it).
TEST_F(HandleTest, CreateThreadRefusesFlagsAndMissingRoutine)
{
    constexpr DWORD CREATE_SUSPENDED = 0x4;
    EXPECT_EQ(CreateThread(nullptr, 0, &ReturnParameter, nullptr, CREATE_SUSPENDED, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(OpenHandleCount(), 0);
}

// Host-only: OpenHandleCount is a test hook.
TEST_F(HandleTest, OpenHandleCountFollowsCreateAndClose)
{
    EXPECT_EQ(OpenHandleCount(), 0);
    OwnedHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    OwnedHandle thread(CreateThread(nullptr, 0, &ReturnParameter, nullptr, 0, nullptr));
    EXPECT_EQ(OpenHandleCount(), 2);
    EXPECT_EQ(WaitForSingleObject(thread.Get(), INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(OpenHandleCount(), 2);  // an ended thread's handle stays open until closed
    ASSERT_TRUE(thread.Close());
    ASSERT_TRUE(event.Close());
    EXPECT_EQ(OpenHandleCount(), 0);

    // A running thread's handle is given back at once when closed.
    OwnedHandle release(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    Gate gate{release.Get()};
    HANDLE running = CreateThread(nullptr, 0, &WaitAtGate, &gate, 0, nullptr);
    ASSERT_NE(running, nullptr);
    ASSERT_EQ(OpenHandleCount(), 2);
    ASSERT_TRUE(CloseHandle(running));
    EXPECT_EQ(OpenHandleCount(), 1);
    ASSERT_TRUE(SetEvent(release.Get()));
    while (!gate.ran.load()) {
        std::this_thread::yield();
    }
}

struct Job {
    HANDLE start;
    DWORD value;
};

DWORD WINAPI WaitThenReturn(LPVOID parameter)
{
    auto* job = static_cast<Job*>(parameter);
    return WaitForSingleObject(job->start, INFINITE) == WAIT_OBJECT_0 ? job->value : 0;
}

// Host-only: stresses the layer's own locking (under TSan too) and counts
// handles through the test hook.
// Many threads create events and threads, signal, wait and close at once;
// some close the thread handle before the thread has ended. Every handle is
// given back and every exit code arrives.
TEST_F(HandleTest, ConcurrentCreateWaitCloseCyclesLeaveNoHandle)
{
    constexpr int WORKERS = 16;
    constexpr int CYCLES = 200;
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    workers.reserve(WORKERS);
    for (int w = 0; w < WORKERS; ++w) {
        workers.emplace_back([&failures, w] {
            for (int i = 0; i < CYCLES; ++i) {
                HANDLE start = CreateEventA(nullptr, (i % 2) == 0, FALSE, nullptr);
                Job job{start, static_cast<DWORD>(w * CYCLES + i + 1)};
                HANDLE thread = CreateThread(nullptr, 0, &WaitThenReturn, &job, 0, nullptr);
                if (start == nullptr || thread == nullptr) {
                    ++failures;
                    CloseHandle(thread);
                    CloseHandle(start);
                    continue;
                }
                SetEvent(start);
                DWORD exitCode = 0;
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

// Host-only: as above, for handles closed while their threads still run.
TEST_F(HandleTest, ConcurrentCloseOfRunningThreads)
{
    constexpr int WORKERS = 8;
    constexpr int CYCLES = 200;
    std::atomic<int> finished{0};
    std::vector<std::thread> workers;
    workers.reserve(WORKERS);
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
    for (std::thread& worker : workers) {
        worker.join();
    }
    while (finished.load() < WORKERS * CYCLES) {
        std::this_thread::yield();
    }
    EXPECT_EQ(OpenHandleCount(), 0);
}

}  // namespace
}  // namespace tests
