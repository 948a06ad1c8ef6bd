// What a worker thread keeps of its own: the COM apartment it joins and the
// dynamic thread-local slot that marks it as one of the module's workers.
// Each case runs on threads of its own, so that no test thread is left in an
// apartment.
#include <gtest/gtest.h>

#include "testsupport/OwnedHandle.h"
#include "testsupport/ThreadGate.h"

namespace tests {

using testsupport::OwnedHandle;

namespace {

// Runs `routine` on a new thread and waits for its end.
template <typename State>
void RunOnNewThread(DWORD(WINAPI* routine)(LPVOID), State& state)
{
    OwnedHandle thread(CreateThread(nullptr, 0, routine, &state, 0, nullptr));
    ASSERT_TRUE(thread);
    ASSERT_EQ(WaitForSingleObject(thread.Get(), INFINITE), WAIT_OBJECT_0);
}

struct Apartment {
    HRESULT result = E_FAIL;
    APTTYPE type = APTTYPE_CURRENT;
    APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_NONE;
};

Apartment ApartmentOfThisThread()
{
    Apartment apartment;
    apartment.result = CoGetApartmentType(&apartment.type, &apartment.qualifier);
    return apartment;
}

struct Joining {
    HRESULT first = E_FAIL;
    HRESULT repeated = E_FAIL;
    HRESULT otherModel = E_FAIL;
    Apartment joined;
    Apartment afterOneUninitialize;
};

DWORD WINAPI JoinTwiceThenTryTheOtherModel(LPVOID parameter)
{
    auto& seen = *static_cast<Joining*>(parameter);
    seen.first = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    seen.repeated = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    seen.otherModel = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    seen.joined = ApartmentOfThisThread();
    CoUninitialize();
    seen.afterOneUninitialize = ApartmentOfThisThread();
    CoUninitialize();
    return 0;
}

// The worker joins once and leaves once; a failed join (another model) is
// not counted and needs no CoUninitialize.
TEST(CoInitializeExContract, JoinsTheMultithreadedApartmentOnceAndCountsRepeatsUntilBalanced)
{
    Joining seen;
    RunOnNewThread(&JoinTwiceThenTryTheOtherModel, seen);
    EXPECT_EQ(seen.first, S_OK);
    EXPECT_EQ(seen.repeated, S_FALSE);
    EXPECT_EQ(seen.otherModel, RPC_E_CHANGED_MODE);
    EXPECT_EQ(seen.joined.result, S_OK);
    EXPECT_EQ(seen.joined.type, APTTYPE_MTA);
    EXPECT_EQ(seen.joined.qualifier, APTTYPEQUALIFIER_NONE);
    EXPECT_EQ(seen.afterOneUninitialize.result, S_OK) << "the repeated join still counts";
    EXPECT_EQ(seen.afterOneUninitialize.type, APTTYPE_MTA);
    EXPECT_EQ(seen.afterOneUninitialize.qualifier, APTTYPEQUALIFIER_NONE);
}

struct MemberAndBystander {
    HANDLE joined;   // set by the member once it is in the apartment
    HANDLE release;  // the member leaves once it is set
    HRESULT memberJoin = E_FAIL;
    Apartment bystander;
};

DWORD WINAPI JoinAndStayUntilReleased(LPVOID parameter)
{
    auto& state = *static_cast<MemberAndBystander*>(parameter);
    state.memberJoin = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    SetEvent(state.joined);
    WaitForSingleObject(state.release, INFINITE);
    if (SUCCEEDED(state.memberJoin)) {
        CoUninitialize();
    }
    return 0;
}

DWORD WINAPI LookAtTheApartment(LPVOID parameter)
{
    static_cast<MemberAndBystander*>(parameter)->bystander = ApartmentOfThisThread();
    return 0;
}

// What tells a worker that joined from one that only borrows the apartment
// of another thread: the qualifier.
TEST(CoGetApartmentTypeContract, AThreadThatJoinedNoneIsInTheImplicitApartmentWhileAnotherHasJoined)
{
    OwnedHandle joined(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    OwnedHandle release(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(joined);
    ASSERT_TRUE(release);
    MemberAndBystander state{joined.Get(), release.Get(), E_FAIL, {}};
    OwnedHandle member(CreateThread(nullptr, 0, &JoinAndStayUntilReleased, &state, 0, nullptr));
    ASSERT_TRUE(member);
    ASSERT_EQ(WaitForSingleObject(joined.Get(), INFINITE), WAIT_OBJECT_0);

    RunOnNewThread(&LookAtTheApartment, state);
    SetEvent(release.Get());
    ASSERT_EQ(WaitForSingleObject(member.Get(), INFINITE), WAIT_OBJECT_0);

    EXPECT_EQ(state.memberJoin, S_OK);
    EXPECT_EQ(state.bystander.result, S_OK);
    EXPECT_EQ(state.bystander.type, APTTYPE_MTA);
    EXPECT_EQ(state.bystander.qualifier, APTTYPEQUALIFIER_IMPLICIT_MTA);
}

struct SlotOnAnotherThread {
    DWORD slot;
    LPVOID seen = &seen;
    DWORD error = ERROR_INVALID_HANDLE;
};

DWORD WINAPI ReadTheSlot(LPVOID parameter)
{
    auto& state = *static_cast<SlotOnAnotherThread*>(parameter);
    state.seen = TlsGetValue(state.slot);
    state.error = GetLastError();
    return 0;
}

// A worker marks itself in the slot; no other thread sees the mark, and once
// the module gives the slot back, nothing of it is left for the slot's next
// owner.
TEST(TlsContract, ASlotStartsNullIsPerThreadAndReadsNullAgainOnceFreed)
{
    const DWORD slot = TlsAlloc();
    ASSERT_NE(slot, TLS_OUT_OF_INDEXES);
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(TlsGetValue(slot), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << "a null value must be told from a failure";

    int mark = 0;
    ASSERT_TRUE(TlsSetValue(slot, &mark));
    EXPECT_EQ(TlsGetValue(slot), &mark);
    SlotOnAnotherThread other{slot, nullptr, ERROR_INVALID_HANDLE};
    other.seen = &other;
    RunOnNewThread(&ReadTheSlot, other);
    EXPECT_EQ(other.seen, nullptr);
    EXPECT_EQ(other.error, ERROR_SUCCESS);

    ASSERT_TRUE(TlsFree(slot));
    const DWORD next = TlsAlloc();
    ASSERT_NE(next, TLS_OUT_OF_INDEXES);
    if (next == slot) {
        EXPECT_EQ(TlsGetValue(next), nullptr) << "the freed slot kept this thread's value";
    }
    EXPECT_TRUE(TlsFree(next));
}

}  // namespace
}  // namespace tests
