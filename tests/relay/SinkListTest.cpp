/*
 * Checks the sink list both as a queue of owned references and as the relay of a level to its
 * sinks. Sinks go in at the tail and come out at the head, each node with a reference of its own,
 * and a node given up becomes a spare. ApplyLevel compares the wanted level with the stored one,
 * sends it down the list if they differ, and stores it only when no sink failed. The doubles
 * record the calls they get and the references held on them, which is what the tests read back.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "relay/CopyProtection.h"
#include "relay/MacrovisionSinkList.h"
#include "tests/relay/ResultCodes.h"
#include "tests/relay/SinkNames.h"
#include "testsupport/CaseName.h"
#include "testsupport/ReferenceCounts.h"
#include "testsupport/doubles/FilterDouble.h"
#include "testsupport/doubles/PropertySetDouble.h"

namespace {

using orvantek::MacrovisionSinkList;
using tests::NewReference;
using tests::SinkNames;
using testsupport::OwnershipCheck;
using testsupport::PropertySetDouble;
using testsupport::SetCall;

using tests::OTHER_SUCCESS;

// Three sinks named sink1..sink3, checked after every test to hold exactly
// the references they had before it.
class SinkListTest : public ::testing::Test {
protected:
    // Runs after the test body's locals are gone, so a reference that a list kept past its own
    // destruction shows up here.
    void TearDown() override { EXPECT_EQ(ownership.Changes(), testsupport::ReferenceCounts{}); }

    PropertySetDouble sink1{"sink1"};
    PropertySetDouble sink2{"sink2"};
    PropertySetDouble sink3{"sink3"};
    // Declared last because members are built in this order, and the check needs the sinks to
    // exist when it takes its starting counts.
    OwnershipCheck ownership{sink1, sink2, sink3};
};

TEST_F(SinkListTest, NewListIsEmptyAndCarriesTheCaptureFilterWithoutAReference)
{
    testsupport::FilterDouble capture("capture");
    MacrovisionSinkList list(&capture, capture.Unknown());
    EXPECT_EQ(list.CaptureFilter(), static_cast<IBaseFilter*>(&capture));
    EXPECT_EQ(capture.References(), 0);
    // Its identity came with it, taken by the handler's creator.
    EXPECT_EQ(capture.QueryInterfaceCalls(), 0);
    EXPECT_EQ(list.NodeCount(), 0);
    EXPECT_EQ(list.FirstNode(), nullptr);
    EXPECT_EQ(list.LastNode(), nullptr);
    EXPECT_EQ(list.SpareCapacity(), orvantek::SINK_NODE_CACHE);
    EXPECT_EQ(list.SpareCount(), 0);
    EXPECT_EQ(list.CurrentLevel(), 0u);
    // Taking from an empty list gives null, and releasing an empty list succeeds without producing
    // spares.
    EXPECT_EQ(list.TakeFirstSink(), nullptr);
    EXPECT_EQ(list.ReleaseAllSinks(), S_OK);
    EXPECT_EQ(list.SpareCount(), 0);
}

TEST_F(SinkListTest, SinksAreKeptAndTakenInTheOrderAddedWithTheirReferences)
{
    MacrovisionSinkList list(nullptr, nullptr);
    ASSERT_TRUE(list.AddSink(NewReference(sink1)));
    ASSERT_TRUE(list.AddSink(NewReference(sink2)));
    // No search for duplicates: each node owns its own reference.
    ASSERT_TRUE(list.AddSink(NewReference(sink1)));
    EXPECT_EQ(list.NodeCount(), 3);
    EXPECT_EQ(SinkNames(list), (std::vector<std::string>{"sink1", "sink2", "sink1"}));
    // Two nodes hold sink1, with one reference each.
    EXPECT_EQ(sink1.References(), 2);

    // The links run both ways.
    const orvantek::SinkNode* first = list.FirstNode();
    const orvantek::SinkNode* last = list.LastNode();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->prevNode, nullptr);
    EXPECT_EQ(last->nextNode, nullptr);
    // With three nodes, two steps from either end must reach the other.
    EXPECT_EQ(first->nextNode->nextNode, last);
    EXPECT_EQ(last->prevNode->prevNode, first);

    IKsPropertySet* taken = list.TakeFirstSink();
    EXPECT_EQ(taken, static_cast<IKsPropertySet*>(&sink1));
    EXPECT_EQ(sink1.References(), 2) << "the reference passes to the caller";
    taken->Release();
    // The former second node is now the head. A link left in it would still lead to the taken
    // node, which has become a spare.
    EXPECT_EQ(list.FirstNode()->prevNode, nullptr);
    EXPECT_EQ(SinkNames(list), (std::vector<std::string>{"sink2", "sink1"}));

    list.TakeFirstSink()->Release();
    list.TakeFirstSink()->Release();
    EXPECT_EQ(list.NodeCount(), 0);
    EXPECT_EQ(list.FirstNode(), nullptr);
    EXPECT_EQ(list.LastNode(), nullptr);
    // Each of the three takes left its node behind as a spare, so the add below can use one and
    // leave two.
    EXPECT_EQ(list.SpareCount(), 3);
    EXPECT_EQ(list.TakeFirstSink(), nullptr);

    // Spare nodes make a working list again.
    ASSERT_TRUE(list.AddSink(NewReference(sink3)));
    EXPECT_EQ(SinkNames(list), (std::vector<std::string>{"sink3"}));
    EXPECT_EQ(list.SpareCount(), 2);
}

TEST_F(SinkListTest, ReleaseAllSinksReleasesEachOnceAndKeepsTheLevel)
{
    MacrovisionSinkList list(nullptr, nullptr);
    ASSERT_TRUE(list.AddSink(NewReference(sink1)));
    ASSERT_TRUE(list.AddSink(NewReference(sink2)));
    ASSERT_TRUE(list.AddSink(NewReference(sink2)));
    // A level other than the initial 0, so that a reset by ReleaseAllSinks would be seen.
    ASSERT_EQ(list.ApplyLevel(3), S_OK);

    EXPECT_EQ(list.ReleaseAllSinks(), S_OK);
    EXPECT_EQ(sink1.References(), 0);
    EXPECT_EQ(sink2.References(), 0);
    EXPECT_EQ(list.NodeCount(), 0);
    EXPECT_EQ(list.SpareCount(), 3);
    // Since the level stays, a later ApplyLevel(3) would count as no change and send nothing to
    // sinks added in the meantime.
    EXPECT_EQ(list.CurrentLevel(), 3u);
}

TEST_F(SinkListTest, DestructionReleasesEverySinkOnce)
{
    {
        MacrovisionSinkList list(nullptr, nullptr);
        ASSERT_TRUE(list.AddSink(NewReference(sink1)));
        ASSERT_TRUE(list.AddSink(NewReference(sink2)));
        ASSERT_TRUE(list.AddSink(NewReference(sink2)));
        list.TakeFirstSink()->Release();  // leaves a spare node to free as well
        ASSERT_TRUE(list.AddSink(NewReference(sink3)));
        // The add above used up the spare, and this take makes another. Destruction then finds
        // sink2 and sink3 listed and one spare node.
        list.TakeFirstSink()->Release();
        EXPECT_EQ(sink2.References(), 1);
        EXPECT_EQ(sink3.References(), 1);
    }
    // TearDown checks that every count is back where it was.
}

// One call of ApplyLevel on a list built from sinkAnswers. The fixture has three sinks, so a case
// may hold three answers at most.
struct ApplyLevelCase {
    const char* name;
    ULONG currentLevel;                // before the call
    std::vector<HRESULT> sinkAnswers;  // one sink per answer, in list order
    ULONG level;
    // S_OK whichever success codes the sinks gave; a failure comes back as the sink returned it.
    HRESULT expectedResult;
    ULONG expectedLevel;  // currentLevel after the call
    // False where the level equals the stored one or the list has no sinks.
    bool sinksCalled;
};

class ApplyLevelTest : public SinkListTest, public ::testing::WithParamInterface<ApplyLevelCase> {};

TEST_P(ApplyLevelTest, SendsToEverySinkAndMovesTheLevelOnlyOnSuccess)
{
    const ApplyLevelCase& c = GetParam();
    PropertySetDouble* sinks[] = {&sink1, &sink2, &sink3};
    MacrovisionSinkList list(nullptr, nullptr);
    for (std::size_t i = 0; i < c.sinkAnswers.size(); ++i) {
        sinks[i]->AnswerSet(c.sinkAnswers[i]);
        ASSERT_TRUE(list.AddSink(NewReference(*sinks[i])));
    }
    // Sets the stored level directly. The sinks hear nothing of it, or the calls counted below
    // would be too many.
    list.SetCurrentLevel(c.currentLevel);

    EXPECT_EQ(list.ApplyLevel(c.level), c.expectedResult);
    EXPECT_EQ(list.CurrentLevel(), c.expectedLevel);

    // Joins the three sinks' records into one sequence, so that the order across sinks can be
    // compared.
    const std::vector<SetCall> calls = testsupport::SetsInCallOrder({&sink1, &sink2, &sink3});
    if (!c.sinksCalled) {
        EXPECT_TRUE(calls.empty());
        return;
    }
    // One call for each sink, even after a failure: with S_OK, E_ACCESSDENIED, E_FAIL the third
    // sink is still called.
    ASSERT_EQ(calls.size(), c.sinkAnswers.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(calls[i].sink);
        EXPECT_EQ(calls[i].sink, sinks[i]->Name()) << "sinks are called in list order";
        EXPECT_TRUE(IsEqualGUID(calls[i].propertySet, orvantek::AM_KSPROPSETID_CopyProt));
        EXPECT_EQ(calls[i].propertyId, orvantek::AM_PROPERTY_COPY_MACROVISION);
        EXPECT_EQ(calls[i].instanceData, nullptr);
        EXPECT_EQ(calls[i].instanceLength, 0u);
        // The data is the level alone, as a four-byte ULONG.
        EXPECT_EQ(calls[i].dataLength, 4u);
        EXPECT_EQ(calls[i].value, c.level);
    }
}

// When the second of three sinks answers E_ACCESSDENIED and the third E_FAIL, the first failure is
// returned and the stored level stays at 1 instead of moving to 3. In the last case two sinks have
// already accepted 0 when the third refuses; the list still keeps 4, so its level can differ from
// what some sinks were last sent.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApplyLevelTest,
    ::testing::Values(
        ApplyLevelCase{"ZeroOnANewList", 0, {S_OK, S_OK}, 0, S_OK, 0, false},
        ApplyLevelCase{"EqualLevelIsNotSentEvenToNewSinks", 2, {S_OK, S_OK}, 2, S_OK, 2, false},
        ApplyLevelCase{"EmptyListTakesTheLevelWithoutACall", 0, {}, 7, S_OK, 7, false},
        ApplyLevelCase{"AllAccept", 0, {S_OK, S_OK, S_OK}, 2, S_OK, 2, true},
        ApplyLevelCase{"LevelIsPassedOnUnchecked", 2, {S_OK}, 0x7FFFFFFF, S_OK, 0x7FFFFFFF, true},
        ApplyLevelCase{"SuccessCodesCountAsSuccess", 1, {S_FALSE, OTHER_SUCCESS}, 3, S_OK, 3, true},
        ApplyLevelCase{
            "FirstFailureInListOrderIsReturned", 1, {S_OK, E_ACCESSDENIED, E_FAIL}, 3, E_ACCESSDENIED, 1, true},
        ApplyLevelCase{"FailureAfterSuccessCodeStillWins", 1, {S_FALSE, E_FAIL, S_OK}, 3, E_FAIL, 1, true},
        ApplyLevelCase{"FailureOfTheLastSinkKeepsTheLevel", 4, {S_OK, S_OK, E_NOTIMPL}, 0, E_NOTIMPL, 4, true}),
    testsupport::CaseName());

TEST_F(SinkListTest, RefusedLevelIsSentAgainToEverySink)
{
    MacrovisionSinkList list(nullptr, nullptr);
    // Only the first set on sink2 fails; later ones succeed.
    sink2.ScriptSet({E_FAIL});
    ASSERT_TRUE(list.AddSink(NewReference(sink1)));
    ASSERT_TRUE(list.AddSink(NewReference(sink2)));
    ASSERT_TRUE(list.AddSink(NewReference(sink3)));

    EXPECT_EQ(list.ApplyLevel(2), E_FAIL);
    // The failure left the stored level at 0, so 2 still counts as a change and goes to all three
    // sinks, including the two that had accepted it.
    EXPECT_EQ(list.ApplyLevel(2), S_OK);
    // Now the stored level is 2 and nothing is sent, which is why each sink has seen the value
    // twice and not three times.
    EXPECT_EQ(list.ApplyLevel(2), S_OK);
    EXPECT_EQ(list.CurrentLevel(), 2u);
    for (const PropertySetDouble* sink : {&sink1, &sink2, &sink3}) {
        EXPECT_EQ(sink->SentValues(), (std::vector<ULONG>{2, 2})) << sink->Name();
    }
}

}  // namespace
