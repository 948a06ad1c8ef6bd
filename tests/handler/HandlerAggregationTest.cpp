// The handler seen from the outer object's side, as a COM conformance test
// sees an aggregated object: exact reference counts on both sides of every
// call, every HRESULT checked.
#include <gtest/gtest.h>

#include "tests/handler/AggregatedHandler.h"
#include "tests/handler/CompilerAttributes.h"
#include "testsupport/CaseName.h"
#include "testsupport/LiveObjects.h"

namespace {

using orvantek::CreateHandlerInstance;
using orvantek::GUID_MacrovisionBroadcast;
using orvantek::IMacrovisionBroadcast;
using orvantek::NonDelegatingUnknown;
using tests::Aggregate;
using tests::InnerReferences;
using tests::QueryBroadcast;

// Put in an out pointer before a query, so that a test can tell a call that stored null from one
// that stored nothing. It is a value to compare with, not a usable address.
void* const NOT_WRITTEN = reinterpret_cast<void*>(static_cast<ULONG_PTR>(0xBAADF00Du));

// The outer object calls the inner identity through IUnknown's table. In C++
// terms that is a call on another type, which UBSan's vptr check cannot
// accept; the binary contract is what is under test here.
struct AsUnknown {
    // The cast from void* adjusts nothing, so the call uses whatever table lies at that address.
    // It works only while the inner object's first three slots are QueryInterface, AddRef and
    // Release, in that order.
    MVB_NO_SANITIZE_VPTR static ULONG AddRef(void* identity) { return static_cast<IUnknown*>(identity)->AddRef(); }
    MVB_NO_SANITIZE_VPTR static ULONG Release(void* identity) { return static_cast<IUnknown*>(identity)->Release(); }
    MVB_NO_SANITIZE_VPTR static HRESULT QueryInterface(void* identity, REFIID iid, void** object)
    {
        return static_cast<IUnknown*>(identity)->QueryInterface(iid, object);
    }
};

TEST(HandlerCreation, TakesNoReferenceOnTheOuterAndStartsWithACountOfZero)
{
    testsupport::AggregatingOuter outer;
    const testsupport::LiveObjects objects;
    HRESULT result = E_UNEXPECTED;
    NonDelegatingUnknown* inner = CreateHandlerInstance(outer.Unknown(), &result);
    ASSERT_EQ(result, S_OK);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(outer.References(), 0);
    EXPECT_EQ(objects.Added(), 1);

    // Nobody owns the handler yet, so the first InnerAddRef takes ownership. The count runs 0, 1,
    // 2, 1, 0, and the last release destroys the object, after which `inner` must not be used.
    EXPECT_EQ(inner->InnerAddRef(), 1u);
    EXPECT_EQ(inner->InnerAddRef(), 2u);
    EXPECT_EQ(inner->InnerRelease(), 1u);
    EXPECT_EQ(objects.Added(), 1) << "a release that leaves a reference keeps the handler";
    EXPECT_EQ(inner->InnerRelease(), 0u);
    EXPECT_EQ(objects.Added(), 0);
    EXPECT_EQ(outer.References(), 0);
}

// A handler held by its outer object the way the proxy filter holds it.
class AggregatedHandler : public ::testing::Test {
protected:
    // Fixes the starting point the tests count from: one inner reference, held by the outer, and
    // none on the outer itself. A fatal failure here skips the test body.
    void SetUp() override
    {
        HRESULT result = E_UNEXPECTED;
        inner = Aggregate(outer, &result);
        ASSERT_EQ(result, S_OK);
        ASSERT_NE(inner, nullptr);
        ASSERT_EQ(InnerReferences(*inner), 1u);
        ASSERT_EQ(outer.References(), 0);
    }
    void TearDown() override
    {
        // TearDown runs even after a failed SetUp, when `inner` may still be null and the outer
        // has nothing to release.
        if (inner != nullptr) {
            EXPECT_EQ(outer.ReleaseInner(), 0u);
        }
        EXPECT_EQ(outer.References(), 0);
        EXPECT_EQ(objects.Added(), 0);
    }

    // The returned interface carries one reference, counted on the outer, which the caller must
    // release. It is null when the query failed, so callers check it before use.
    IMacrovisionBroadcast* BroadcastOfInner()
    {
        void* broadcast = nullptr;
        EXPECT_EQ(inner->InnerQueryInterface(GUID_MacrovisionBroadcast, &broadcast), S_OK);
        return static_cast<IMacrovisionBroadcast*>(broadcast);
    }

    // Constructed before SetUp creates the handler, so a zero in TearDown shows that the handler
    // was destroyed.
    const testsupport::LiveObjects objects;
    testsupport::AggregatingOuter outer;
    // Borrowed: the reference belongs to `outer`, and the pointer dangles once ReleaseInner has
    // returned zero.
    NonDelegatingUnknown* inner = nullptr;
};

TEST_F(AggregatedHandler, InnerQueryForItsInterfaceCountsOnTheOuterObject)
{
    void* broadcast = NOT_WRITTEN;
    ASSERT_EQ(inner->InnerQueryInterface(GUID_MacrovisionBroadcast, &broadcast), S_OK);
    ASSERT_NE(broadcast, nullptr);
    ASSERT_NE(broadcast, NOT_WRITTEN);
    EXPECT_EQ(outer.References(), 1);
    EXPECT_EQ(InnerReferences(*inner), 1u);

    // This Release is the outer's, so it returns the outer's count of 0 and not the inner count of
    // 1. Reaching zero does not end the outer, which is a fixture member.
    EXPECT_EQ(static_cast<IMacrovisionBroadcast*>(broadcast)->Release(), 0u);
    EXPECT_EQ(outer.References(), 0);
    EXPECT_EQ(InnerReferences(*inner), 1u);
}

TEST_F(AggregatedHandler, InnerQueryForIUnknownGivesTheInnerIdentityItself)
{
    void* identity = NOT_WRITTEN;
    ASSERT_EQ(inner->InnerQueryInterface(IID_IUnknown, &identity), S_OK);
    EXPECT_EQ(identity, static_cast<void*>(inner));
    // For IUnknown the new reference lands on the inner object: the outer's 1 plus this one makes
    // 2.
    EXPECT_EQ(InnerReferences(*inner), 2u);
    EXPECT_EQ(outer.References(), 0);

    // The outer object holds this pointer as an IUnknown: its three slots
    // must be the inner, non-delegating operations.
    EXPECT_EQ(AsUnknown::AddRef(identity), 3u);
    EXPECT_EQ(AsUnknown::Release(identity), 2u);
    void* broadcast = nullptr;
    ASSERT_EQ(AsUnknown::QueryInterface(identity, GUID_MacrovisionBroadcast, &broadcast), S_OK);
    EXPECT_EQ(outer.References(), 1);
    static_cast<IMacrovisionBroadcast*>(broadcast)->Release();

    // Gives back the reference from the first query; left out, ReleaseInner in TearDown would
    // return 1 instead of 0.
    EXPECT_EQ(AsUnknown::Release(identity), 1u);
    EXPECT_EQ(outer.References(), 0);
}

TEST_F(AggregatedHandler, InnerQueryRefusesEveryOtherInterfaceAndANullOutPointer)
{
    // IKsPropertySet is refused although the outer offers it: an inner query must not forward to
    // the outer, and a refusal must still null the out pointer.
    const IID* const refused[] = {&IID_IKsPropertySet, &IID_IBaseFilter, &IID_IClassFactory};
    for (const IID* iid : refused) {
        void* object = NOT_WRITTEN;
        EXPECT_EQ(inner->InnerQueryInterface(*iid, &object), E_NOINTERFACE);
        EXPECT_EQ(object, nullptr);
    }
    // A null out pointer outranks the interface lookup: the unsupported IID gives E_POINTER here
    // too, not E_NOINTERFACE. The supported ones must fail before taking a reference, as the
    // counts below confirm.
    for (const IID* iid : {&GUID_MacrovisionBroadcast, &IID_IUnknown, &IID_IKsPropertySet}) {
        EXPECT_EQ(inner->InnerQueryInterface(*iid, nullptr), E_POINTER);
    }
    EXPECT_EQ(outer.References(), 0);
    EXPECT_EQ(InnerReferences(*inner), 1u);
}

TEST_F(AggregatedHandler, ItsInterfaceDelegatesIUnknownToTheOuterObject)
{
    IMacrovisionBroadcast* broadcast = BroadcastOfInner();
    ASSERT_NE(broadcast, nullptr);
    // BroadcastOfInner already took one reference on the outer, hence 2.
    EXPECT_EQ(broadcast->AddRef(), 2u);
    EXPECT_EQ(outer.References(), 2);
    EXPECT_EQ(broadcast->Release(), 1u);

    // Identity is the outer's: IUnknown and the outer's own interfaces.
    const int identityQueriesBefore = outer.QueriesFor(IID_IUnknown);
    // Compared as differences, since creating the handler may already have queried the outer. A
    // rise of exactly one shows that each query was passed on once.
    const int propertySetQueriesBefore = outer.QueriesFor(IID_IKsPropertySet);
    void* identity = nullptr;
    ASSERT_EQ(broadcast->QueryInterface(IID_IUnknown, &identity), S_OK);
    EXPECT_EQ(identity, static_cast<void*>(outer.Unknown()));
    void* propertySet = nullptr;
    ASSERT_EQ(broadcast->QueryInterface(IID_IKsPropertySet, &propertySet), S_OK);
    // The inner cast selects the IKsPropertySet base within `outer` before the type is dropped;
    // that base may lie at another address than the object itself.
    EXPECT_EQ(propertySet, static_cast<void*>(static_cast<IKsPropertySet*>(&outer)));
    EXPECT_EQ(outer.QueriesFor(IID_IUnknown), identityQueriesBefore + 1);
    EXPECT_EQ(outer.QueriesFor(IID_IKsPropertySet), propertySetQueriesBefore + 1);
    // One reference each for `broadcast`, `identity` and `propertySet`.
    EXPECT_EQ(outer.References(), 3);
    static_cast<IUnknown*>(identity)->Release();
    static_cast<IUnknown*>(propertySet)->Release();

    // Through the outer, the handler's interface comes back as the same pointer.
    IMacrovisionBroadcast* viaOuter = QueryBroadcast(outer);
    EXPECT_EQ(viaOuter, broadcast);
    ASSERT_NE(viaOuter, nullptr);
    // Equal pointers still carry separate references: the outer stands at 2, this release leaves
    // 1, and the last one below leaves 0.
    EXPECT_EQ(viaOuter->Release(), 1u);

    EXPECT_EQ(InnerReferences(*inner), 1u);
    EXPECT_EQ(broadcast->Release(), 0u);
}

// One driver reply, and whether GetDriverState must hand its word to the caller.
struct DriverAnswerCase {
    const char* name;
    HRESULT driverResult;
    ULONG driverWord;
    bool wordDelivered;
};

class DriverStateRead : public AggregatedHandler, public ::testing::WithParamInterface<DriverAnswerCase> {};

TEST_P(DriverStateRead, DeliversTheWordOnSuccessCodesAndReturnsTheDriversCode)
{
    const DriverAnswerCase& answer = GetParam();
    outer.SetDriverAnswer(answer.driverResult, answer.driverWord);
    IMacrovisionBroadcast* broadcast = BroadcastOfInner();
    ASSERT_NE(broadcast, nullptr);

    // Differs from each driverWord in the table, so a failed read that stored anything, be it zero
    // or the driver's word, is noticed.
    const ULONG untouched = 0xA5A5A5A5u;
    ULONG word = untouched;
    EXPECT_EQ(broadcast->GetDriverState(&word), answer.driverResult);
    EXPECT_EQ(word, answer.wordDelivered ? answer.driverWord : untouched);
    EXPECT_EQ(broadcast->Release(), 0u);
}

// Success is decided by the top bit of the code: 0x00040001 has it clear, so word 3 is delivered,
// while 0x80070490 has it set, so word 4 is withheld. Comparing with S_OK alone would break the
// False and OtherSuccessCode rows.
INSTANTIATE_TEST_SUITE_P(
    Answers, DriverStateRead,
    ::testing::Values(DriverAnswerCase{"Ok", S_OK, 0x80000002u, true}, DriverAnswerCase{"False", S_FALSE, 7u, true},
                      DriverAnswerCase{"OtherSuccessCode", 0x00040001, 3u, true},
                      DriverAnswerCase{"Failure", E_FAIL, 9u, false},
                      DriverAnswerCase{"PropertyNotFound", static_cast<HRESULT>(0x80070490u), 4u, false}),
    testsupport::CaseName());

TEST_F(AggregatedHandler, DriverStateReadWithNullPointerFailsWithoutARequest)
{
    IMacrovisionBroadcast* broadcast = BroadcastOfInner();
    ASSERT_NE(broadcast, nullptr);
    EXPECT_EQ(broadcast->GetDriverState(nullptr), E_POINTER);
    // The worker waits a whole poll interval before its first read, so a count of zero speaks for
    // this call alone.
    EXPECT_EQ(outer.GetCallCount(), 0);
    broadcast->Release();
}

TEST_F(AggregatedHandler, DriverStateReadSendsPropertyZeroWithOneDefinedFourByteBuffer)
{
    IMacrovisionBroadcast* broadcast = BroadcastOfInner();
    ASSERT_NE(broadcast, nullptr);
    // The first answer leaves a pattern where the next read's buffer may lie;
    // the second read must not hand it to the driver as instance data.
    outer.SetDriverAnswer(S_OK, 0xDEADBEEFu);
    ULONG word = 0;
    ASSERT_EQ(broadcast->GetDriverState(&word), S_OK);
    ASSERT_EQ(broadcast->GetDriverState(&word), S_OK);
    broadcast->Release();

    // The recorded pointers come from calls that have returned, so they are compared but not read
    // through; the OnEntry values hold what the double saw during each call.
    const std::vector<testsupport::PropertyGetCall> calls = outer.GetCalls();
    ASSERT_EQ(calls.size(), 2u);
    for (const testsupport::PropertyGetCall& call : calls) {
        EXPECT_TRUE(IsEqualGUID(call.propertySet, GUID_MacrovisionBroadcast));
        EXPECT_EQ(call.propertyId, 0u);
        EXPECT_EQ(call.instanceLength, 4u);
        EXPECT_EQ(call.propertyLength, 4u);
        EXPECT_NE(call.instanceData, nullptr);
        EXPECT_EQ(call.instanceData, call.propertyData) << "one buffer serves both";
        // The same buffer receives the answer, so it has to be zeroed before each request, not
        // just before the first.
        EXPECT_EQ(call.instanceValueOnEntry, 0u);
        ASSERT_NE(call.bytesReturned, nullptr);
        EXPECT_EQ(call.bytesReturnedOnEntry, 0u);
    }
}

}  // namespace
