// Events, waits and thread handles, as the worker thread and its teardown use them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "testsupport/OwnedHandle.h"
#include "testsupport/ThreadGate.h"

namespace tests {

using testsupport::Gate;
using testsupport::OwnedHandle;
using testsupport::WaitAtGate;

namespace {

TEST(EventContract, ManualResetStaysSignalledAutoResetReleasesOneWait)
{
    struct Case {
        BOOL manualReset;
        DWORD secondWait;
    };
    for (const Case c : {Case{TRUE, WAIT_OBJECT_0}, Case{FALSE, WAIT_TIMEOUT}}) {
        SCOPED_TRACE(c.manualReset);
        OwnedHandle event(CreateEventA(nullptr, c.manualReset, FALSE, nullptr));
        ASSERT_TRUE(event);
        EXPECT_EQ(WaitForSingleObject(event.Get(), 0), WAIT_TIMEOUT);
        EXPECT_EQ(WaitForSingleObject(event.Get(), 20), WAIT_TIMEOUT);

        ASSERT_TRUE(SetEvent(event.Get()));
        ASSERT_TRUE(SetEvent(event.Get()));  // a second set adds nothing
        EXPECT_EQ(WaitForSingleObject(event.Get(), 0), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForSingleObject(event.Get(), 0), c.secondWait);

        ASSERT_TRUE(SetEvent(event.Get()));
        ASSERT_TRUE(ResetEvent(event.Get()));
        EXPECT_EQ(WaitForSingleObject(event.Get(), 0), WAIT_TIMEOUT);
    }
}

TEST(EventContract, InitiallySignalledEventIsConsumedOnlyWhenAutoReset)
{
    struct Case {
        BOOL manualReset;
        DWORD secondWait;
    };
    for (const Case c : {Case{TRUE, WAIT_OBJECT_0}, Case{FALSE, WAIT_TIMEOUT}}) {
        SCOPED_TRACE(c.manualReset);
        OwnedHandle event(CreateEventA(nullptr, c.manualReset, TRUE, nullptr));
        ASSERT_TRUE(event);
        EXPECT_EQ(WaitForSingleObject(event.Get(), INFINITE), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForSingleObject(event.Get(), 0), c.secondWait);
    }
}

DWORD WINAPI WaitForParameter(LPVOID parameter)
{
    return WaitForSingleObject(static_cast<HANDLE>(parameter), INFINITE);
}

// A wait already blocked sees a SetEvent from another thread; the thread's
// exit code carries that wait's result back.
TEST(EventContract, BlockedWaitEndsWhenAnotherThreadSetsTheEvent)
{
    OwnedHandle event(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    ASSERT_TRUE(event);
    OwnedHandle waiter(CreateThread(nullptr, 0, &WaitForParameter, event.Get(), 0, nullptr));
    ASSERT_TRUE(waiter);
    EXPECT_EQ(WaitForSingleObject(waiter.Get(), 50), WAIT_TIMEOUT);  // still blocked

    ASSERT_TRUE(SetEvent(event.Get()));
    ASSERT_EQ(WaitForSingleObject(waiter.Get(), INFINITE), WAIT_OBJECT_0);
    DWORD waitResult = WAIT_FAILED;
    ASSERT_TRUE(GetExitCodeThread(waiter.Get(), &waitResult));
    EXPECT_EQ(waitResult, WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event.Get(), 0), WAIT_TIMEOUT);  // the auto-reset wait consumed it
}

// The first of an event and a thread that is signalled ends the wait, with
// its index: the lowest when both are; an auto-reset event is consumed only
// when it is the one that ended it.
TEST(EventContract, WaitForTheFirstOfSeveralAnswersTheLowestSignalledIndex)
{
    OwnedHandle event(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    OwnedHandle release(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(event);
    ASSERT_TRUE(release);
    Gate gate{release.Get()};
    OwnedHandle thread(CreateThread(nullptr, 0, &WaitAtGate, &gate, 0, nullptr));
    ASSERT_TRUE(thread);
    const HANDLE both[] = {event.Get(), thread.Get()};

    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 20), WAIT_TIMEOUT);
    ASSERT_TRUE(SetEvent(event.Get()));
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event.Get(), 0), WAIT_TIMEOUT) << "the wait did not consume the event";

    ASSERT_TRUE(SetEvent(release.Get()));
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, INFINITE), WAIT_OBJECT_0 + 1);
    ASSERT_TRUE(SetEvent(event.Get()));
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1) << "consumed by the wait before";
}

TEST(ThreadContract, HandleSignalsWhenTheThreadEndsAndKeepsTheExitCode)
{
    OwnedHandle release(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    Gate gate{release.Get()};
    DWORD threadId = 0;
    OwnedHandle thread(CreateThread(nullptr, 0, &WaitAtGate, &gate, 0, &threadId));
    ASSERT_TRUE(thread);
    EXPECT_NE(threadId, 0u);

    DWORD exitCode = 0;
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

// A thread has not ended when its start routine returns: its thread-local
// objects are destroyed after that (on Windows, with the DLL detach
// notifications). Until then its handle is not signalled and its exit code
// still reads STILL_ACTIVE; unloading code the thread may still run depends
// on that.
struct ThreadEnd {
    HANDLE destructorEntered;
    HANDLE destructorMayReturn;
    std::atomic<bool> destructorReturned{false};
};

class BlocksInDestructor {
public:
    explicit BlocksInDestructor(ThreadEnd* threadEnd) : end(threadEnd) {}
    BlocksInDestructor(const BlocksInDestructor&) = delete;
    BlocksInDestructor& operator=(const BlocksInDestructor&) = delete;
    ~BlocksInDestructor()
    {
        SetEvent(end->destructorEntered);
        WaitForSingleObject(end->destructorMayReturn, INFINITE);
        end->destructorReturned = true;
    }

private:
    ThreadEnd* end;
};

DWORD WINAPI ReturnWithThreadLocalAlive(LPVOID parameter)
{
    thread_local BlocksInDestructor local(static_cast<ThreadEnd*>(parameter));
    (void)local;
    return 7;
}

TEST(ThreadContract, HandleIsSignalledOnlyAfterThreadLocalDestructorsHaveRun)
{
    OwnedHandle entered(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    OwnedHandle mayReturn(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(entered);
    ASSERT_TRUE(mayReturn);
    ThreadEnd end{entered.Get(), mayReturn.Get()};
    OwnedHandle thread(CreateThread(nullptr, 0, &ReturnWithThreadLocalAlive, &end, 0, nullptr));
    ASSERT_TRUE(thread);

    ASSERT_EQ(WaitForSingleObject(entered.Get(), 10000), WAIT_OBJECT_0);
    // The start routine has returned; the thread is still ending.
    EXPECT_EQ(WaitForSingleObject(thread.Get(), 50), WAIT_TIMEOUT);
    DWORD exitCode = 0;
    ASSERT_TRUE(GetExitCodeThread(thread.Get(), &exitCode));
    EXPECT_EQ(exitCode, STILL_ACTIVE);

    ASSERT_TRUE(SetEvent(mayReturn.Get()));
    ASSERT_EQ(WaitForSingleObject(thread.Get(), INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(end.destructorReturned.load());
    ASSERT_TRUE(GetExitCodeThread(thread.Get(), &exitCode));
    EXPECT_EQ(exitCode, 7u);
}

TEST(ThreadContract, ThreadRunsToItsEndAfterItsHandleIsClosed)
{
    OwnedHandle release(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    Gate gate{release.Get()};
    HANDLE thread = CreateThread(nullptr, 0, &WaitAtGate, &gate, 0, nullptr);
    ASSERT_NE(thread, nullptr);

    ASSERT_TRUE(CloseHandle(thread));
    ASSERT_TRUE(SetEvent(release.Get()));

    // Nothing can wait on it any more, so poll.
    while (!gate.ran.load()) {
        std::this_thread::yield();
    }
}

// A worker that may outlive every object of its module ends with its own
// module reference: the call gives the reference back and ends the thread,
// whose handle then signals with the code passed. And a thread knows itself
// by the identifier its creator was told.
const char g_moduleAnchor = 0;

struct LeavingThread {
    HMODULE module = nullptr;
    DWORD ownId = 0;
};

DWORD WINAPI LeaveThroughFreeLibrary(LPVOID parameter)
{
    auto* state = static_cast<LeavingThread*>(parameter);
    state->ownId = GetCurrentThreadId();
    FreeLibraryAndExitThread(state->module, 7);
}

TEST(ThreadContract, FreeLibraryAndExitThreadEndsTheThreadWithItsCode)
{
    LeavingThread state;
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&g_moduleAnchor),
                                   &state.module));
    ASSERT_NE(state.module, nullptr);
    DWORD threadId = 0;
    OwnedHandle thread(CreateThread(nullptr, 0, &LeaveThroughFreeLibrary, &state, 0, &threadId));
    ASSERT_NE(thread.Get(), nullptr);

    ASSERT_EQ(WaitForSingleObject(thread.Get(), 10000), WAIT_OBJECT_0);
    DWORD exitCode = 0;
    ASSERT_TRUE(GetExitCodeThread(thread.Get(), &exitCode));
    EXPECT_EQ(exitCode, 7u);
    EXPECT_EQ(state.ownId, threadId);
    EXPECT_NE(GetCurrentThreadId(), threadId);
}

// Each way of meeting a handle that is no (longer a) handle of the right
// kind fails with ERROR_INVALID_HANDLE. Made-up handle values stay host-only:
// on Windows one may name another live object.
TEST(HandleContract, ClosedNullAndWrongKindHandlesFailWithInvalidHandle)
{
    HANDLE closed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(closed, nullptr);
    ASSERT_TRUE(CloseHandle(closed));

    for (HANDLE bad : {closed, static_cast<HANDLE>(nullptr)}) {
        SCOPED_TRACE(bad == nullptr ? "null" : "closed");
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(WaitForSingleObject(bad, 0), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(CloseHandle(bad));  // closing twice
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(SetEvent(bad));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(ResetEvent(bad));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }

    OwnedHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    DWORD exitCode = 0;
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(GetExitCodeThread(event.Get(), &exitCode));  // an event is no thread
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    OwnedHandle release(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    Gate gate{release.Get()};
    OwnedHandle thread(CreateThread(nullptr, 0, &WaitAtGate, &gate, 0, nullptr));
    ASSERT_TRUE(thread);
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(SetEvent(thread.Get()));  // a thread is no event
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    ASSERT_TRUE(SetEvent(release.Get()));
    EXPECT_EQ(WaitForSingleObject(thread.Get(), INFINITE), WAIT_OBJECT_0);
}

DWORD WINAPI ReadThenSetLastError(LPVOID parameter)
{
    *static_cast<DWORD*>(parameter) = GetLastError();
    SetLastError(ERROR_MORE_DATA);
    return 0;
}

TEST(LastErrorContract, EachThreadHasItsOwnStartingAtSuccess)
{
    SetLastError(ERROR_ACCESS_DENIED);
    DWORD seenByOther = ERROR_INVALID_HANDLE;
    OwnedHandle other(CreateThread(nullptr, 0, &ReadThenSetLastError, &seenByOther, 0, nullptr));
    ASSERT_TRUE(other);
    ASSERT_EQ(WaitForSingleObject(other.Get(), INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(seenByOther, ERROR_SUCCESS);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

// The values the product compares against or passes on as HRESULTs, as
// Windows documents them: a wrong constant in the host layer would make every
// host test agree with it.
TEST(LastErrorContract, CodesAndTheirHresultsHaveTheirWindowsValues)
{
    struct Code {
        DWORD value;
        DWORD documented;
    };
    const Code codes[] = {
        {ERROR_SUCCESS, 0},
        {ERROR_FILE_NOT_FOUND, 2},
        {ERROR_ACCESS_DENIED, 5},
        {ERROR_INVALID_HANDLE, 6},
        {ERROR_NOT_ENOUGH_MEMORY, 8},
        {ERROR_OUTOFMEMORY, 14},
        {ERROR_INVALID_PARAMETER, 87},
        {ERROR_INSUFFICIENT_BUFFER, 122},
        {ERROR_MORE_DATA, 234},
        {ERROR_NO_MORE_ITEMS, 259},
        {ERROR_KEY_DELETED, 1018},
        {WAIT_OBJECT_0, 0},
        {WAIT_TIMEOUT, 258},
        {WAIT_FAILED, 0xFFFFFFFFu},
        {INFINITE, 0xFFFFFFFFu},
        {STILL_ACTIVE, 259},
    };
    for (const Code& c : codes) {
        EXPECT_EQ(c.value, c.documented);
    }

    struct Result {
        HRESULT value;
        std::uint32_t documented;
    };
    const Result results[] = {
        {HRESULT_FROM_WIN32(ERROR_SUCCESS), 0},
        {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), 0x80070002u},
        {HRESULT_FROM_WIN32(ERROR_KEY_DELETED), 0x800703FAu},
        {HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), static_cast<std::uint32_t>(E_ACCESSDENIED)},
        {HRESULT_FROM_WIN32(ERROR_OUTOFMEMORY), static_cast<std::uint32_t>(E_OUTOFMEMORY)},
        {HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER), static_cast<std::uint32_t>(E_INVALIDARG)},
        {HRESULT_FROM_WIN32(0x80004005u), 0x80004005u},  // already an HRESULT: unchanged
        {E_ACCESSDENIED, 0x80070005u},
        {E_OUTOFMEMORY, 0x8007000Eu},
        {E_INVALIDARG, 0x80070057u},
        {E_POINTER, 0x80004003u},
        {E_NOINTERFACE, 0x80004002u},
        {E_FAIL, 0x80004005u},
        {REGDB_E_CLASSNOTREG, 0x80040154u},
        {CO_E_NOTINITIALIZED, 0x800401F0u},
    };
    for (const Result& r : results) {
        EXPECT_EQ(static_cast<std::uint32_t>(r.value), r.documented);
    }
}

TEST(InterlockedContract, ReturnsTheNewValueAndCountsExactlyUnderContention)
{
    LONG volatile value = 0;
    EXPECT_EQ(InterlockedIncrement(&value), 1);
    EXPECT_EQ(InterlockedDecrement(&value), 0);
    EXPECT_EQ(InterlockedDecrement(&value), -1);

    std::vector<std::thread> threads;
    threads.reserve(8);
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
    EXPECT_EQ(value, 80000 - 1);
}

}  // namespace
}  // namespace tests
