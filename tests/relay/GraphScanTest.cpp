/*
 * Drives a scan of a filter graph by the sink list and checks which property sets end up as sinks,
 * in what order, how they are referenced, what the scan answers and what level it sends. A test
 * first shapes the graph out of doubles, then builds the list on a capture filter, scans, and
 * compares the list with the calls the doubles recorded. The fixture owns the doubles and the
 * list, and its teardown compares reference counts, so a leaked or missing reference fails a test
 * that never mentions counts. The parameterised suites put one rule each into a table whose rows
 * hold the scripted answers and the expected outcome.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "common/MacrovisionBroadcast.h"
#include "relay/CopyProtection.h"
#include "relay/MacrovisionSinkList.h"
#include "tests/relay/ResultCodes.h"
#include "tests/relay/SinkNames.h"
#include "testsupport/CaseName.h"
#include "testsupport/ReferenceCounts.h"
#include "testsupport/doubles/FilterDouble.h"
#include "testsupport/doubles/FilterWithHandlerDouble.h"
#include "testsupport/doubles/GraphDouble.h"
#include "testsupport/doubles/PropertySetDouble.h"

namespace {

using orvantek::MacrovisionSinkList;
using orvantek::SinkReference;
using tests::AnswerCopyProtection;
using tests::MakeSink;
using tests::SinkNames;
using testsupport::EnumerationScript;
using testsupport::FilterDouble;
using testsupport::GraphDouble;
using testsupport::OwnershipCheck;
using testsupport::PropertySetDouble;
using testsupport::ReferenceCounts;
using Names = std::vector<std::string>;

using tests::OTHER_SUCCESS;

// A graph holding the capture filter first; filters added by a test follow
// it in enumeration order. After every test: while the list lives, it alone
// holds references (one per node), and once it is gone every count is back.
class GraphScanTest : public ::testing::Test {
public:
    GraphScanTest() { graph.Add(capture); }

    void TearDown() override
    {
        // A test that never built a list, or has already reset it, skips this check and goes
        // straight to the final one.
        if (list) {
            ReferenceCounts expected;
            for (const std::string& name : tests::OwnedSinkNames(*list)) {
                // Counted up rather than set to 1, because a sink can stand in the list twice:
                // after two scans without emptying, "renderer.in:ks" is expected with 2
                // references.
                ++expected[name];
            }
            EXPECT_EQ(ownership.Changes(), expected) << "only the list's sinks may hold references";
        }
        // Reset by hand while the doubles are still alive, since the final count must be read
        // after the list has let go but before the filters are destroyed.
        list.reset();
        EXPECT_EQ(ownership.Changes(), ReferenceCounts{}) << "every reference back once the list is gone";
    }

    FilterDouble& AddFilter(const std::string& name) { return AddFilter(std::make_unique<FilterDouble>(name)); }
    FilterDouble& AddFilter(std::unique_ptr<FilterDouble> filter)
    {
        // Held through unique_ptr so that the filter's address survives growth of the vector; the
        // graph and the reference returned to the test both depend on that.
        filters.push_back(std::move(filter));
        graph.Add(*filters.back());
        return *filters.back();
    }

    // Static and public, like the other helpers a table row needs, because the arrange functions
    // of ResultCase run outside the class.
    static PropertySetDouble& AddSinkPin(FilterDouble& filter, const std::string& pinName,
                                         PIN_DIRECTION direction = PINDIR_INPUT)
    {
        PropertySetDouble& propertySet = filter.AddPin(pinName, direction).OfferPropertySet();
        MakeSink(propertySet);
        return propertySet;
    }

    static PropertySetDouble& MakeFilterSink(FilterDouble& filter)
    {
        MakeSink(filter.OfferPropertySet());
        return *filter.PropertySet();
    }

    MacrovisionSinkList& List(IBaseFilter* captureFilter)
    {
        // emplace destroys a list that is already there before it builds the new one, so sinks and
        // level of an earlier list are lost. A null capture filter is let through here on purpose:
        // the scan itself has to answer for it.
        list.emplace(captureFilter, orvantek::ComIdentity(captureFilter));
        return *list;
    }
    // Returns the existing list if there is one, so that a second call in a test does not throw
    // away what a scan has found.
    MacrovisionSinkList& List() { return list ? *list : List(&capture); }

    // The order of the members matters: ownership is built from the graph and the two filters and
    // must follow them, and list comes last so that it is destroyed before anything it may refer
    // to.
    GraphDouble graph;
    FilterDouble capture{"capture"};
    FilterDouble filterInNoGraph{"loose"};
    std::vector<std::unique_ptr<FilterDouble>> filters;
    // Filters added later are covered too, through the graph: tests expect changes for sinks that
    // did not exist when this was built.
    OwnershipCheck ownership{graph, capture, filterInNoGraph};
    std::optional<MacrovisionSinkList> list;
};

// ---- What qualifies as a sink

struct SupportCase {
    // The name becomes part of the test's name. answer and support are what QuerySupported gives
    // back, and they go unused when offersPropertySet is false.
    const char* name;
    bool offersPropertySet;
    HRESULT answer;
    DWORD support;
    bool qualifies;
};

// The bool says where the property set sits: true for a pin, false for the filter itself. Seven
// cases times two places make 14 tests.
class SinkQualificationTest : public GraphScanTest,
                              public ::testing::WithParamInterface<std::tuple<SupportCase, bool>> {};

// The same rule for a pin and for a filter without pins.
TEST_P(SinkQualificationTest, OnlyExactlySOkWithTheSetBitQualifies)
{
    const auto& [c, onPin] = GetParam();
    FilterDouble& renderer = AddFilter("renderer");
    PropertySetDouble* propertySet = nullptr;
    if (c.offersPropertySet) {
        propertySet = onPin ? &renderer.AddPin("in").OfferPropertySet() : &renderer.OfferPropertySet();
        AnswerCopyProtection(*propertySet, c.answer, c.support);
    } else if (onPin) {
        // The pin is still added, without a property set, so that the scan has a pin to reject
        // before it turns to the filter.
        renderer.AddPin("in");
    }

    EXPECT_EQ(List().ScanGraph(), S_OK);

    const Names offered = propertySet != nullptr ? Names{propertySet->Name()} : Names{};
    EXPECT_EQ(SinkNames(*list), c.qualifies ? offered : Names{});
    if (propertySet != nullptr) {
        // One question per property set: a set that was refused on a pin must not be asked again
        // when the filter is tested.
        EXPECT_EQ(propertySet->QuerySupportedCalls(), 1);
    }
    // A pin that does not qualify leaves its filter to be tested, once.
    EXPECT_EQ(renderer.QueriesFor(IID_IKsPropertySet), (onPin && c.qualifies) ? 0 : 1);
}

// GetAndSet shows that further bits do no harm, so the bit has to be masked and not compared as a
// whole. SFalseWithSet shows that the answer has to be compared with S_OK: S_FALSE passes
// SUCCEEDED and must still be refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, SinkQualificationTest,
    ::testing::Combine(::testing::Values(SupportCase{"Set", true, S_OK, KSPROPERTY_SUPPORT_SET, true},
                                         SupportCase{"GetAndSet", true, S_OK,
                                                     KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET, true},
                                         SupportCase{"GetOnly", true, S_OK, KSPROPERTY_SUPPORT_GET, false},
                                         SupportCase{"NoBits", true, S_OK, 0, false},
                                         SupportCase{"SFalseWithSet", true, S_FALSE, KSPROPERTY_SUPPORT_SET, false},
                                         SupportCase{"FailureWithSet", true, E_NOTIMPL, KSPROPERTY_SUPPORT_SET, false},
                                         SupportCase{"NoPropertySet", false, S_OK, 0, false}),
                       ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<SupportCase, bool>>& tested) {
        // Joins both parameters into names such as "SFalseWithSetOnPin", which keeps them unique
        // across the combination, as gtest requires.
        return std::string(std::get<0>(tested.param).name) + (std::get<1>(tested.param) ? "OnPin" : "OnFilter");
    });

// The filter is a sink in its own right here, yet it must not be listed or even queried, because
// two of its pins qualify. The refused pin in2 stands between them to show that a refusal neither
// ends the pin walk nor brings the filter back in.
TEST_F(GraphScanTest, QualifyingPinsStandForTheirFilter)
{
    FilterDouble& renderer = AddFilter("renderer");
    PropertySetDouble& own = MakeFilterSink(renderer);
    AddSinkPin(renderer, "in1");
    AnswerCopyProtection(renderer.AddPin("in2").OfferPropertySet(), S_OK, KSPROPERTY_SUPPORT_GET);
    AddSinkPin(renderer, "in3");

    EXPECT_EQ(List().ScanGraph(), S_OK);

    EXPECT_EQ(SinkNames(*list), (Names{"renderer.in1:ks", "renderer.in3:ks"}));
    EXPECT_EQ(renderer.QueriesFor(IID_IKsPropertySet), 0);
    EXPECT_EQ(own.QuerySupportedCalls(), 0);
}

// enumPinsAnswer and withEnumerator vary separately, so that a failure can come with an enumerator
// and a success without one.
struct PinWalkCase {
    const char* name;
    HRESULT enumPinsAnswer;
    bool withEnumerator;
    bool pinQualifies;
};

class FilterFallbackTest : public GraphScanTest, public ::testing::WithParamInterface<PinWalkCase> {};

TEST_P(FilterFallbackTest, FilterIsTestedOnceWhenNoPinQualifies)
{
    const PinWalkCase& c = GetParam();
    FilterDouble& renderer = AddFilter("renderer");
    // The filter qualifies in every row, so the expected list is the same throughout and the rows
    // differ in why no pin was taken.
    PropertySetDouble& own = MakeFilterSink(renderer);
    PropertySetDouble& pinSet = renderer.AddPin("in").OfferPropertySet();
    AnswerCopyProtection(pinSet, S_OK, c.pinQualifies ? KSPROPERTY_SUPPORT_SET : KSPROPERTY_SUPPORT_GET);
    renderer.AnswerEnumPins(c.enumPinsAnswer, c.withEnumerator);

    // The renderer is the last filter, so its EnumPins answer is the scan's.
    EXPECT_EQ(List().ScanGraph(), c.enumPinsAnswer);

    EXPECT_EQ(SinkNames(*list), Names{"renderer:ks"});
    EXPECT_EQ(renderer.QueriesFor(IID_IKsPropertySet), 1);
    EXPECT_EQ(own.QuerySupportedCalls(), 1);
    // Both conditions are needed. With OTHER_SUCCESS and no enumerator the pin is never asked, yet
    // that code is still the scan's answer; with E_FAIL and an enumerator the pins are left alone
    // as well.
    const bool pinsWalked = SUCCEEDED(c.enumPinsAnswer) && c.withEnumerator;
    EXPECT_EQ(pinSet.QuerySupportedCalls(), pinsWalked ? 1 : 0);
}

// In the rows where the walk must not happen the pin would qualify, so a scan that walked anyway
// would list "renderer.in:ks" instead of "renderer:ks".
INSTANTIATE_TEST_SUITE_P(Cases, FilterFallbackTest,
                         ::testing::Values(PinWalkCase{"NoPinQualifies", S_OK, true, false},
                                           PinWalkCase{"EnumPinsFails", E_FAIL, false, true},
                                           PinWalkCase{"EnumPinsFailsYetGivesAnEnumerator", E_FAIL, true, true},
                                           PinWalkCase{"EnumPinsGivesNoEnumerator", S_OK, false, true},
                                           PinWalkCase{"EnumPinsSuccessCodeWithoutEnumerator", OTHER_SUCCESS, false,
                                                       true}),
                         testsupport::CaseName());

TEST_F(GraphScanTest, SinksStandInFilterThenPinEnumerationOrder)
{
    MakeFilterSink(capture);  // the capture filter is scanned like any other
    AddSinkPin(AddFilter("a"), "in");
    FilterDouble& b = AddFilter("b");
    MakeFilterSink(b);
    // This pin offers no property set, so b is listed as itself. Filter d below has neither a
    // qualifying pin nor a set of its own and leaves no entry.
    b.AddPin("in");
    FilterDouble& c = AddFilter("c");
    AddSinkPin(c, "out", PINDIR_OUTPUT);  // direction does not matter
    AddSinkPin(c, "in");
    AddFilter("d").AddPin("in");

    EXPECT_EQ(List().ScanGraph(), S_OK);

    EXPECT_EQ(SinkNames(*list), (Names{"capture:ks", "a.in:ks", "b:ks", "c.out:ks", "c.in:ks"}));
    EXPECT_EQ(graph.EnumFiltersCalls(), 1);
}

// Gives the reference kinds in node order, the same order as the sink names, so that the two can
// be compared position by position.
std::vector<SinkReference> References(const MacrovisionSinkList& list)
{
    std::vector<SinkReference> references;
    for (const orvantek::SinkNode* node = list.FirstNode(); node != nullptr; node = node->nextNode) {
        references.push_back(node->reference);
    }
    return references;
}

// A counted reference on a filter that carries a handler of this module, or
// on one of its pins, would keep that handler alive: two such proxies in one
// graph would keep each other. Such sinks are held until the scan's poll
// ends; the capture filter's own set, the outer's, is held by no reference.
struct HandlerFilterCase {
    const char* name;
    // Decides whether the list is given the capture filter's own property set or null as its
    // fourth argument; the first entry of held follows from it.
    bool outerPropertySetGiven;
    std::vector<SinkReference> held;  // capture, renderer pin, other proxy's pin, other proxy
    Names afterPoll;                  // once the poll has given its sinks back
};

class HandlerFilterSinkTest : public GraphScanTest, public ::testing::WithParamInterface<HandlerFilterCase> {};

// Four sinks cover the ways of being held: the capture filter's own set, a pin of an ordinary
// filter, a pin of a filter with a handler, and such a filter itself. All four get the level sent
// during the poll; what differs is who is still in the list for the next one.
TEST_P(HandlerFilterSinkTest, AreHeldUntilThePollEndsOrNotAtAll)
{
    const HandlerFilterCase& tested = GetParam();
    PropertySetDouble& own = MakeFilterSink(capture);
    FilterDouble& renderer = AddFilter("renderer");
    PropertySetDouble& rendererPin = AddSinkPin(renderer, "in");
    FilterDouble& plain = AddFilter("plain");
    plain.AddPin("in");
    FilterDouble& otherProxy = AddFilter(std::make_unique<testsupport::FilterWithHandlerDouble>("other proxy"));
    PropertySetDouble& otherProxyPin = AddSinkPin(otherProxy, "out", PINDIR_OUTPUT);
    FilterDouble& thirdProxy = AddFilter(std::make_unique<testsupport::FilterWithHandlerDouble>("third proxy"));
    PropertySetDouble& thirdProxySet = MakeFilterSink(thirdProxy);
    // Taken before the scan and limited to the two proxies, so that later it can show them back at
    // their starting counts while the renderer's pin is still rightly held.
    const OwnershipCheck proxies{otherProxy, thirdProxy};

    list.emplace(&capture, orvantek::ComIdentity(&capture), nullptr, tested.outerPropertySetGiven ? &own : nullptr);
    EXPECT_EQ(list->ScanGraph(), S_OK);
    const Names all{own.Name(), rendererPin.Name(), otherProxyPin.Name(), thirdProxySet.Name()};
    EXPECT_EQ(SinkNames(*list), all);
    EXPECT_EQ(References(*list), tested.held);
    ReferenceCounts counted;
    // Sinks held until the poll ends count as owned here as well. With the outer's set given,
    // three names are expected; without it the capture filter's set joins them and makes four.
    for (const std::string& name : tests::OwnedSinkNames(*list)) {
        counted[name] = 1;
    }
    EXPECT_EQ(ownership.Changes(), counted);
    EXPECT_EQ(counted.count(own.Name()), tested.outerPropertySetGiven ? 0u : 1u);
    EXPECT_EQ(plain.QueriesFor(orvantek::GUID_MacrovisionBroadcast), 0) << "asked of a filter without a sink";

    EXPECT_EQ(list->ApplyLevel(2), S_OK);
    // Drops the nodes held for the poll only. The level 3 sent afterwards therefore reaches just
    // the sinks that remain, which is what the sent values below tell apart.
    list->ReleasePollSinks();
    EXPECT_EQ(SinkNames(*list), tested.afterPoll);
    EXPECT_EQ(proxies.Changes(), ReferenceCounts{}) << "a proxy with a handler is held past the poll";
    EXPECT_EQ(list->ApplyLevel(3), S_OK);

    // No 0 comes first, because no level had been applied before the scan and its closing
    // ApplyLevel(0) then sends nothing.
    const std::vector<ULONG> scanned{2};
    const std::vector<ULONG> followed{2, 3};
    EXPECT_EQ(own.SentValues(), tested.outerPropertySetGiven ? followed : scanned);
    EXPECT_EQ(rendererPin.SentValues(), followed);
    EXPECT_EQ(otherProxyPin.SentValues(), scanned);
    EXPECT_EQ(thirdProxySet.SentValues(), scanned);
    // Done here and not left to the teardown, so that the proxies can be checked on their own once
    // the list is gone.
    list.reset();
    EXPECT_EQ(proxies.Changes(), ReferenceCounts{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HandlerFilterSinkTest,
    ::testing::Values(HandlerFilterCase{"TheOutersOwnSetIsBorrowed",
                                        true,
                                        {SinkReference::OuterPropertySet, SinkReference::Owned,
                                         SinkReference::UntilPollEnds, SinkReference::UntilPollEnds},
                                        {"capture:ks", "renderer.in:ks"}},
                      HandlerFilterCase{"WithoutTheOutersSetTheCaptureFilterIsHeldLikeItsPins",
                                        false,
                                        {SinkReference::UntilPollEnds, SinkReference::Owned,
                                         SinkReference::UntilPollEnds, SinkReference::UntilPollEnds},
                                        {"renderer.in:ks"}}),
    testsupport::CaseName());

// A scan appends to the list and does not empty it; a caller that wants a fresh list has to empty
// it first.
TEST_F(GraphScanTest, ScanningTwiceWithoutEmptyingAddsEverySinkAgain)
{
    AddSinkPin(AddFilter("renderer"), "in");
    ASSERT_EQ(List().ScanGraph(), S_OK);
    ASSERT_EQ(list->ScanGraph(), S_OK);
    EXPECT_EQ(SinkNames(*list), (Names{"renderer.in:ks", "renderer.in:ks"}));
}

// ---- Where the scan cannot start

enum class NoWalk {
    NoCaptureFilter,
    CaptureFilterInNoGraph,
    EnumFiltersFails,
    EnumFiltersFailsWithEnumerator,
    EnumFiltersGivesNoEnumerator
};

class UnexpectedTest : public GraphScanTest, public ::testing::WithParamInterface<NoWalk> {};

TEST_P(UnexpectedTest, AnswersUnexpectedAndTouchesNothing)
{
    FilterDouble& renderer = AddFilter("renderer");
    // A sink that would qualify, so that a scan that went on by mistake would leave a trace in the
    // node count and the recorded calls.
    PropertySetDouble& sink = AddSinkPin(renderer, "in");
    IBaseFilter* captureFilter = &capture;
    switch (GetParam()) {
    case NoWalk::NoCaptureFilter:
        captureFilter = nullptr;
        break;
    case NoWalk::CaptureFilterInNoGraph:
        captureFilter = &filterInNoGraph;
        break;
    case NoWalk::EnumFiltersFails:
        graph.AnswerEnumFilters(E_FAIL, false);
        break;
    case NoWalk::EnumFiltersFailsWithEnumerator:
        graph.AnswerEnumFilters(E_FAIL, true);
        break;
    case NoWalk::EnumFiltersGivesNoEnumerator:
        graph.AnswerEnumFilters(S_OK, false);
        break;
    }
    MacrovisionSinkList& sinks = List(captureFilter);
    sinks.SetCurrentLevel(2);  // a scan that went on would send 0

    EXPECT_EQ(sinks.ScanGraph(), E_UNEXPECTED);

    EXPECT_EQ(sinks.NodeCount(), 0);
    // Unlike a scan that got under way, this one must leave without its closing ApplyLevel(0), so
    // the level stays at 2.
    EXPECT_EQ(sinks.CurrentLevel(), 2u);
    EXPECT_EQ(renderer.EnumPinsCalls(), 0);
    EXPECT_EQ(capture.EnumPinsCalls(), 0);
    EXPECT_EQ(sink.QuerySupportedCalls(), 0);
}

// Without a name generator gtest numbers these cases from 0 in the order given here, so case 2 is
// EnumFiltersFails.
INSTANTIATE_TEST_SUITE_P(Cases, UnexpectedTest,
                         ::testing::Values(NoWalk::NoCaptureFilter, NoWalk::CaptureFilterInNoGraph,
                                           NoWalk::EnumFiltersFails, NoWalk::EnumFiltersFailsWithEnumerator,
                                           NoWalk::EnumFiltersGivesNoEnumerator));

// ---- The scan's result and its closing ApplyLevel(0)

struct ResultCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything and get at the
    // graph through the fixture passed to them.
    void (*arrange)(GraphScanTest& scan);
    HRESULT expected;
    Names sinks;
};

class ScanResultTest : public GraphScanTest, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(ScanResultTest, IsTheLastEnumPinsAnswerOrElseTheEnumFiltersAnswer)
{
    GetParam().arrange(*this);
    MacrovisionSinkList& sinks = List();
    // Any level other than 0 would do: it makes the closing ApplyLevel(0) visible in the level
    // even when there is no sink to receive it.
    sinks.SetCurrentLevel(2);

    EXPECT_EQ(sinks.ScanGraph(), GetParam().expected);

    EXPECT_EQ(SinkNames(sinks), GetParam().sinks);
    EXPECT_EQ(sinks.CurrentLevel(), 0u) << "the scan ends with ApplyLevel(0) whatever it found";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScanResultTest,
    ::testing::Values(ResultCase{"GraphWithoutFilters",
                                 [](GraphScanTest& scan) {
                                     scan.graph.AnswerEnumFilters(OTHER_SUCCESS, true);
                                     // Ends the enumeration at position 0, before the capture
                                     // filter, which the fixture always adds. Otherwise that
                                     // filter's EnumPins answer would replace the one from
                                     // EnumFilters.
                                     scan.graph.ScriptFilterEnumeration(EnumerationScript{0, S_FALSE, false});
                                 },
                                 OTHER_SUCCESS,
                                 {}},
                      ResultCase{"LastEnumPinsFailsAfterSinksWereAdded",
                                 [](GraphScanTest& scan) {
                                     GraphScanTest::AddSinkPin(scan.AddFilter("a"), "in");
                                     scan.AddFilter("b").AnswerEnumPins(E_FAIL, false);
                                 },
                                 E_FAIL,
                                 {"a.in:ks"}},
                      ResultCase{"EarlierEnumPinsFailureIsReplaced",
                                 [](GraphScanTest& scan) {
                                     // The failure is overwritten by the S_OK of filter b, which
                                     // comes later. A caller cannot conclude from S_OK that every
                                     // filter's pins were walked.
                                     scan.AddFilter("a").AnswerEnumPins(E_FAIL, false);
                                     GraphScanTest::AddSinkPin(scan.AddFilter("b"), "in");
                                 },
                                 S_OK,
                                 {"b.in:ks"}},
                      ResultCase{"LastEnumPinsSuccessCodeIsPassedOn",
                                 [](GraphScanTest& scan) {
                                     FilterDouble& a = scan.AddFilter("a");
                                     GraphScanTest::AddSinkPin(a, "in");
                                     a.AnswerEnumPins(OTHER_SUCCESS, true);
                                 },
                                 OTHER_SUCCESS,
                                 {"a.in:ks"}}),
    testsupport::CaseName());

// sent is the same for all three sinks, the refusing one included, since the double records a
// value even when it answers with a failure.
struct ClosingLevelCase {
    const char* name;
    ULONG levelBefore;
    HRESULT secondSinkAnswer;
    std::vector<ULONG> sent;  // to each sink by the scan
    ULONG levelAfter;
};

class ClosingLevelTest : public GraphScanTest, public ::testing::WithParamInterface<ClosingLevelCase> {};

TEST_P(ClosingLevelTest, NewSinksGetZeroOnlyWhenALevelWasApplied)
{
    const ClosingLevelCase& c = GetParam();
    PropertySetDouble& first = AddSinkPin(AddFilter("a"), "in");
    PropertySetDouble& second = AddSinkPin(AddFilter("b"), "in");
    PropertySetDouble& third = AddSinkPin(AddFilter("c"), "in");
    // The refusing sink stands in the middle, so the third one shows that a refusal does not cut
    // the round short.
    second.AnswerSet(c.secondSinkAnswer);
    MacrovisionSinkList& sinks = List();
    sinks.SetCurrentLevel(c.levelBefore);

    EXPECT_EQ(sinks.ScanGraph(), S_OK) << "a refused level is not the scan's failure";

    for (const PropertySetDouble* sink : {&first, &second, &third}) {
        EXPECT_EQ(sink->SentValues(), c.sent) << sink->Name();
    }
    EXPECT_EQ(sinks.CurrentLevel(), c.levelAfter);
}

// In RefusalKeepsTheLevel all three sinks are sent 0 and the second answers E_FAIL. The level then
// stays at 2 even though two sinks took the 0, while the scan still answers S_OK.
INSTANTIATE_TEST_SUITE_P(Cases, ClosingLevelTest,
                         ::testing::Values(ClosingLevelCase{"LevelZeroSendsNothing", 0, S_OK, {}, 0},
                                           ClosingLevelCase{"LevelTwoSendsZero", 2, S_OK, {0}, 0},
                                           ClosingLevelCase{"RefusalKeepsTheLevel", 2, E_FAIL, {0}, 2}),
                         testsupport::CaseName());

// ---- Enumerators that stop before the end

struct EarlyEndCase {
    const char* name;
    EnumerationScript filterScript;
    EnumerationScript pinScript;  // of filter "a"
    Names sinks;
};

class EarlyEndTest : public GraphScanTest, public ::testing::WithParamInterface<EarlyEndCase> {};

// Filters: capture, a (pins in1, in2 and itself sinks), b (pin sink). Each
// end is taken as the end of that walk: no reset, no new enumeration.
TEST_P(EarlyEndTest, EndsThatWalkAndGoesOn)
{
    const EarlyEndCase& c = GetParam();
    graph.ScriptFilterEnumeration(c.filterScript);
    FilterDouble& a = AddFilter("a");
    a.ScriptPinEnumeration(c.pinScript);
    // Makes the two ways a pin walk can end early distinguishable: ended before any pin qualified,
    // the list shows "a:ks"; ended after in1, it shows "a.in1:ks" alone.
    MakeFilterSink(a);
    AddSinkPin(a, "in1");
    AddSinkPin(a, "in2");
    AddSinkPin(AddFilter("b"), "in");

    // A failure met while fetching pins or filters does not become the result; that comes from the
    // EnumPins and EnumFilters calls, which all succeed here.
    EXPECT_EQ(List().ScanGraph(), S_OK);

    EXPECT_EQ(SinkNames(*list), c.sinks);
    EXPECT_EQ(graph.EnumFiltersCalls(), 1);
    // A reset would start again at the capture filter, and sinks found before the interruption
    // would be added a second time.
    EXPECT_EQ(graph.EnumeratorResets(), 0);
}

constexpr EnumerationScript RUN_TO_THE_END{};
// The number in a script is how many items are handed out before the scripted answer: 1 lets the
// capture filter through, 2 also filter a.
constexpr std::size_t AT_A = 1;  // position of filter "a" after the capture filter
constexpr std::size_t AT_B = 2;

// FiltersEndEarly expects nothing, because the capture filter is the only one reached and is no
// sink here. NullFilter and NullPin answer S_OK with a null item, so the success code alone must
// not be enough to go on. In PinsFailAfterFirst in2 is lost, a is not tested itself because in1
// qualified, and b is still scanned.
INSTANTIATE_TEST_SUITE_P(
    Cases, EarlyEndTest,
    ::testing::Values(
        EarlyEndCase{"WholeGraph", RUN_TO_THE_END, RUN_TO_THE_END, {"a.in1:ks", "a.in2:ks", "b.in:ks"}},
        EarlyEndCase{
            "FiltersOutOfSync", {AT_B, VFW_E_ENUM_OUT_OF_SYNC, false}, RUN_TO_THE_END, {"a.in1:ks", "a.in2:ks"}},
        EarlyEndCase{"FiltersEndEarly", {AT_A, S_FALSE, false}, RUN_TO_THE_END, {}},
        EarlyEndCase{"NullFilter", {AT_B, S_OK, true}, RUN_TO_THE_END, {"a.in1:ks", "a.in2:ks"}},
        EarlyEndCase{"PinsFailAfterFirst", RUN_TO_THE_END, {1, E_FAIL, false}, {"a.in1:ks", "b.in:ks"}},
        EarlyEndCase{"PinsFailBeforeAny", RUN_TO_THE_END, {0, VFW_E_ENUM_OUT_OF_SYNC, false}, {"a:ks", "b.in:ks"}},
        EarlyEndCase{"NullPin", RUN_TO_THE_END, {0, S_OK, true}, {"a:ks", "b.in:ks"}},
        // An item fetched with the answer that ends the walk is not walked,
        // and its reference goes back (the fixture checks the counts).
        EarlyEndCase{"FiltersEndWithAnItem", {AT_B, S_FALSE, false, true}, RUN_TO_THE_END, {"a.in1:ks", "a.in2:ks"}},
        EarlyEndCase{"FiltersFailWithAnItem",
                     {AT_B, VFW_E_ENUM_OUT_OF_SYNC, false, true},
                     RUN_TO_THE_END,
                     {"a.in1:ks", "a.in2:ks"}},
        EarlyEndCase{"PinsEndWithAnItem", RUN_TO_THE_END, {1, S_FALSE, false, true}, {"a.in1:ks", "b.in:ks"}},
        EarlyEndCase{"PinsFailWithAnItem", RUN_TO_THE_END, {1, E_FAIL, false, true}, {"a.in1:ks", "b.in:ks"}}),
    testsupport::CaseName());

}  // namespace
