// Host-only, all of them: fault injection and call counts are test hooks.
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "HostPlatformFixture.h"

namespace tests {
namespace {

using hostplatform::CallCount;
using hostplatform::FailCall;
using hostplatform::HostFunction;

// The fixture's SetUp calls Reset, so each test starts with no armed fault and with counts at
// zero.
class FaultInjectionTest : public HostPlatformFixture {};

TEST_F(FaultInjectionTest, NthCallFailsWithChosenErrorAndLaterCallsSucceed)
{
    FailCall(HostFunction::CreateEventA, 2, ERROR_NOT_ENOUGH_QUOTA);

    OwnedHandle first(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    // Clearing the last error first proves that the code read below was set by the failing call.
    // It is read before the third call, which could overwrite it.
    SetLastError(ERROR_SUCCESS);
    OwnedHandle second(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    const DWORD secondError = GetLastError();
    OwnedHandle third(CreateEventA(nullptr, TRUE, FALSE, nullptr));

    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    EXPECT_EQ(secondError, ERROR_NOT_ENOUGH_QUOTA);
    EXPECT_TRUE(third);
    // The refused call is counted too: two successes and one failure make 3.
    EXPECT_EQ(CallCount(HostFunction::CreateEventA), 3);
}

TEST_F(FaultInjectionTest, EveryCallFromNthFails)
{
    // The final true keeps the fault armed from call 2 onwards; without it, as in the test above,
    // only one call fails.
    FailCall(HostFunction::RegCreateKeyW, 2, ERROR_ACCESS_DENIED, true);

    std::vector<LONG> results;
    for (int i = 0; i < 4; ++i) {
        // A fresh key in each pass closes the one opened before it, so the key created by call 1
        // is not held open.
        RegistryKey key;
        results.push_back(RegCreateKeyW(HKEY_CURRENT_USER, u"Software\\FaultTest", key.Receive()));
    }

    const std::vector<LONG> expected = {ERROR_SUCCESS, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED};
    EXPECT_EQ(results, expected);
}

TEST_F(FaultInjectionTest, FaultCountsFromTheCallsAlreadyMade)
{
    OwnedHandle before(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    ASSERT_EQ(CallCount(HostFunction::CreateEventA), 1);

    // The 1 means the next call after arming. Were it counted from Reset, the call made above
    // would have been number 1 and this fault would never be met.
    FailCall(HostFunction::CreateEventA, 1, ERROR_OUTOFMEMORY);

    OwnedHandle failed(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    EXPECT_FALSE(failed);
    EXPECT_EQ(GetLastError(), ERROR_OUTOFMEMORY);
}

// Each function reports an injected fault the way the real one reports failure.
TEST_F(FaultInjectionTest, EachFunctionFailsInItsOwnWay)
{
    constexpr DWORD INJECTED = ERROR_NOT_ENOUGH_QUOTA;
    // Each callable makes the faulted call and returns true only if the failure looked as expected
    // for that function.
    struct Case {
        HostFunction function;
        std::function<bool()> callFailsWithError;
    };
    const Case cases[] = {
        {HostFunction::WaitForSingleObject,
         [] {
             // The event is created signalled, so an unfaulted wait would return WAIT_OBJECT_0.
             OwnedHandle event(CreateEventA(nullptr, TRUE, TRUE, nullptr));
             return WaitForSingleObject(event.Get(), 0) == WAIT_FAILED && GetLastError() == INJECTED;
         }},
        {HostFunction::SetEvent,
         [] {
             OwnedHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
             // The zero-time wait shows that the failed SetEvent left the event unsignalled.
             return SetEvent(event.Get()) == FALSE && GetLastError() == INJECTED &&
                    WaitForSingleObject(event.Get(), 0) == WAIT_TIMEOUT;
         }},
        {HostFunction::CloseHandle,
         [] {
             // A raw handle keeps the number of closes exact: the first fails and leaves the
             // handle open, the second really closes it.
             HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
             const bool failed = CloseHandle(event) == FALSE && GetLastError() == INJECTED;
             return failed && CloseHandle(event) == TRUE;
         }},
        {HostFunction::StringFromGUID2,
         [] {
             // A GUID in braces takes 38 characters plus the terminator, so 39 is enough and a
             // result of 0 can only come from the fault.
             OLECHAR text[39];
             return StringFromGUID2(IID_IUnknown, text, 39) == 0;
         }},
        {HostFunction::CoCreateInstance,
         [] {
             // Starting non-null makes the null check below prove that the failing call cleared
             // the pointer.
             void* object = &object;
             return CoCreateInstance(IID_IUnknown, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object) ==
                        static_cast<HRESULT>(INJECTED) &&
                    object == nullptr;
         }},
        {HostFunction::RegOpenKeyExW,
         [] {
             RegistryKey key;
             // Registry calls return the error code itself, so GetLastError is not consulted.
             return RegOpenKeyExW(HKEY_LOCAL_MACHINE, nullptr, 0, KEY_READ, key.Receive()) ==
                    static_cast<LONG>(INJECTED);
         }},
        {HostFunction::Allocation, [] { return !hostplatform::AllowAllocation(16); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.function));
        // Reset must come before FailCall, since it would also clear a fault already armed.
        hostplatform::Reset();
        FailCall(c.function, 1, INJECTED);
        EXPECT_TRUE(c.callFailsWithError());
        EXPECT_EQ(CallCount(c.function), c.function == HostFunction::CloseHandle ? 2 : 1);
    }
}

TEST_F(FaultInjectionTest, ResetClearsFaultsAndCounts)
{
    // A lasting fault is needed here: a single one would be used up by the first refusal, and the
    // call after Reset would succeed anyway.
    FailCall(HostFunction::Allocation, 1, 0, true);
    EXPECT_FALSE(hostplatform::AllowAllocation(8));

    hostplatform::Reset();

    EXPECT_EQ(CallCount(HostFunction::Allocation), 0);
    EXPECT_TRUE(hostplatform::AllowAllocation(8));
}

TEST_F(FaultInjectionTest, AllocationGateCountsCallsAndRefusesTheChosenOne)
{
    FailCall(HostFunction::Allocation, 3, 0);

    std::vector<bool> allowed;
    allowed.reserve(4);
    for (int i = 0; i < 4; ++i) {
        allowed.push_back(hostplatform::AllowAllocation(32));
    }

    EXPECT_EQ(allowed, (std::vector<bool>{true, true, false, true}));
    EXPECT_EQ(hostplatform::AllocationCount(), 4);
}

// Counting and the fault check happen under one lock: exactly one call of
// many concurrent ones meets the fault.
TEST_F(FaultInjectionTest, ExactlyOneConcurrentCallMeetsTheFault)
{
    constexpr int THREADS = 8;
    constexpr int CALLS_PER_THREAD = 500;
    // 8 threads of 500 calls make 4000, so the fault sits at call 2000, in the middle of the run.
    FailCall(HostFunction::Allocation, THREADS * CALLS_PER_THREAD / 2, 0);

    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    threads.reserve(THREADS);
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < CALLS_PER_THREAD; ++i) {
                if (!hostplatform::AllowAllocation(8)) {
                    ++refused;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }

    EXPECT_EQ(refused.load(), 1);
    EXPECT_EQ(hostplatform::AllocationCount(), THREADS * CALLS_PER_THREAD);
}

// Gathered calls: none of them returns before the last one has come, and a
// call left alone goes on after the time-out.
TEST_F(FaultInjectionTest, GatheredCallsWaitForEachOtherOrForTheTimeOut)
{
    hostplatform::GatherCalls(HostFunction::TlsAlloc, 2);
    std::atomic<bool> firstReturned{false};
    DWORD first = TLS_OUT_OF_INDEXES;
    std::thread caller([&] {
        // The plain variable is read only after join, which makes this write visible to the main
        // thread.
        first = TlsAlloc();
        firstReturned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(firstReturned.load()) << "returned before the second call came";
    const DWORD second = TlsAlloc();
    // Joining comes before the ASSERT lines because they return on failure, and destroying a
    // thread that is still joinable ends the process.
    caller.join();
    ASSERT_NE(first, TLS_OUT_OF_INDEXES);
    ASSERT_NE(second, TLS_OUT_OF_INDEXES);
    EXPECT_NE(first, second);
    EXPECT_TRUE(TlsFree(first));
    EXPECT_TRUE(TlsFree(second));

    // Two calls are expected but only one is made, so it must go on after 20 ms and still create
    // its event.
    hostplatform::GatherCalls(HostFunction::CreateEventA, 2, std::chrono::milliseconds(20));
    OwnedHandle alone(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    EXPECT_TRUE(alone);
}

}  // namespace
}  // namespace tests
