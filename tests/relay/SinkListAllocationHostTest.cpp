/*
 * Checks how the sink list gets and reuses its nodes, and what becomes of a sink's reference when
 * no node can be had. The tests count allocations and make chosen ones fail through the
 * hostplatform hooks, then compare node addresses and the doubles' reference counts. Each
 * OwnershipCheck is made before a reference is handed out, so that it starts from the untouched
 * counts. Where a list sits in an inner block, its destruction is part of what the last check
 * covers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "hostplatform/TestHooks.h"
#include "relay/MacrovisionSinkList.h"
#include "tests/relay/SinkNames.h"
#include "testsupport/ReferenceCounts.h"
#include "testsupport/doubles/FilterDouble.h"
#include "testsupport/doubles/GraphDouble.h"
#include "testsupport/doubles/PropertySetDouble.h"

namespace {

using hostplatform::AllocationCount;
using hostplatform::HostFunction;
using orvantek::MacrovisionSinkList;
using orvantek::SINK_NODE_CACHE;
using orvantek::SinkNode;
using tests::NewReference;
using testsupport::OwnershipCheck;
using testsupport::PropertySetDouble;
using testsupport::ReferenceCounts;

// Addresses in list order. They may be compared after the nodes are gone, but must not be followed
// then.
std::vector<const SinkNode*> ListNodes(const MacrovisionSinkList& list)
{
    std::vector<const SinkNode*> nodes;
    for (const SinkNode* node = list.FirstNode(); node != nullptr; node = node->nextNode) {
        nodes.push_back(node);
    }
    return nodes;
}

// Spare nodes are chained through the same nextNode field as listed ones, so element 0 is the node
// the next AddSink takes.
std::vector<const SinkNode*> SpareNodes(const MacrovisionSinkList& list)
{
    std::vector<const SinkNode*> nodes;
    for (const SinkNode* node = list.FirstSpare(); node != nullptr; node = node->nextNode) {
        nodes.push_back(node);
    }
    return nodes;
}

// Sinks named sink1..sinkN, whose counts must be back where they were after
// every test.
class Sinks {
public:
    explicit Sinks(int count)
    {
        for (int i = 1; i <= count; ++i) {
            doubles.push_back(std::make_unique<PropertySetDouble>("sink" + std::to_string(i)));
        }
    }
    // Zero-based and without a bounds check: index 0 is sink1.
    PropertySetDouble& operator[](std::size_t i) { return *doubles[i]; }
    std::size_t Size() const { return doubles.size(); }
    void CollectReferences(ReferenceCounts& counts) const
    {
        for (const auto& sink : doubles) {
            sink->CollectReferences(counts);
        }
    }

private:
    // The lists keep raw pointers to these doubles, so a Sinks object must be declared before the
    // list it feeds and outlive it.
    std::vector<std::unique_ptr<PropertySetDouble>> doubles;
};

// Resetting the hooks on both sides keeps a planned failure from reaching the next test.
class AllocationTest : public ::testing::Test {
protected:
    void SetUp() override { hostplatform::Reset(); }
    void TearDown() override { hostplatform::Reset(); }
};

class SpareChainTest : public AllocationTest, public ::testing::WithParamInterface<int> {};

// With 25 sinks the first fill allocates 25 nodes, the release keeps 20 of them, and the refill
// allocates only 5. With 1 sink the one node is kept and the refill allocates nothing.
TEST_P(SpareChainTest, KeepsTwentyNodesAndReusesTheLastFreedFirst)
{
    const int sinkCount = GetParam();
    const auto kept = static_cast<std::size_t>(std::min(sinkCount, static_cast<int>(SINK_NODE_CACHE)));
    Sinks sinks(sinkCount);
    OwnershipCheck ownership(sinks);
    {
        MacrovisionSinkList list(nullptr, nullptr);
        // Read after the list is built, so the difference counts the fill alone: one allocation
        // for each sink.
        const std::int64_t beforeFirstFill = AllocationCount();
        for (std::size_t i = 0; i < sinks.Size(); ++i) {
            ASSERT_TRUE(list.AddSink(NewReference(sinks[i])));
        }
        EXPECT_EQ(AllocationCount() - beforeFirstFill, sinkCount);
        const std::vector<const SinkNode*> firstNodes = ListNodes(list);

        EXPECT_EQ(list.ReleaseAllSinks(), S_OK);
        EXPECT_EQ(ownership.Changes(), ReferenceCounts{}) << "each sink released once";
        EXPECT_EQ(list.SpareCount(), static_cast<LONG>(kept));
        // Freed in list order, each onto the chain's head: the chain holds
        // the first twenty freed, the last of them first.
        const std::vector<const SinkNode*> expectedSpares(firstNodes.rend() - static_cast<std::ptrdiff_t>(kept),
                                                          firstNodes.rend());
        const std::vector<const SinkNode*> spares = SpareNodes(list);
        EXPECT_EQ(spares, expectedSpares);

        const std::int64_t beforeRefill = AllocationCount();
        for (std::size_t i = 0; i < sinks.Size(); ++i) {
            ASSERT_TRUE(list.AddSink(NewReference(sinks[i])));
        }
        EXPECT_EQ(AllocationCount() - beforeRefill, sinkCount - static_cast<int>(kept));
        EXPECT_EQ(list.SpareCount(), 0);
        const std::vector<const SinkNode*> refilled = ListNodes(list);
        // Only the first nodes are compared: they come off the chain from its head, in chain
        // order. Nodes past them are new allocations, whose addresses cannot be foretold.
        EXPECT_EQ(std::vector<const SinkNode*>(refilled.begin(), refilled.begin() + kept), spares);
    }
    EXPECT_EQ(ownership.Changes(), ReferenceCounts{}) << "destruction releases each sink once";
}

// One count below the cache size, one equal to it, one just past it and one five past it.
INSTANTIATE_TEST_SUITE_P(SinkCounts, SpareChainTest, ::testing::Values(1, 20, 21, 25));

TEST_F(AllocationTest, RefusedSinkStaysWithTheCaller)
{
    Sinks sinks(1);
    OwnershipCheck ownership(sinks);
    MacrovisionSinkList list(nullptr, nullptr);
    // Armed once the list exists, so the failure falls on the node that AddSink needs.
    hostplatform::FailCall(HostFunction::Allocation, 1, 0);

    IKsPropertySet* sink = NewReference(sinks[0]);
    EXPECT_FALSE(list.AddSink(sink));

    EXPECT_EQ(list.NodeCount(), 0);
    EXPECT_EQ(list.FirstNode(), nullptr);
    EXPECT_EQ(list.LastNode(), nullptr);
    EXPECT_EQ(ownership.Changes(), (ReferenceCounts{{"sink1", 1}})) << "still the caller's reference";
    sink->Release();
}

TEST_F(AllocationTest, SpareNodeServesWhileAllocationFails)
{
    Sinks sinks(2);
    OwnershipCheck ownership(sinks);
    {
        MacrovisionSinkList list(nullptr, nullptr);
        ASSERT_TRUE(list.AddSink(NewReference(sinks[0])));
        // Taking the only sink moves its node to the spare chain, where the next AddSink finds it.
        list.TakeFirstSink()->Release();
        hostplatform::FailCall(HostFunction::Allocation, 1, 0, true);

        const std::int64_t before = AllocationCount();
        EXPECT_TRUE(list.AddSink(NewReference(sinks[1])));
        EXPECT_EQ(AllocationCount(), before);
        // The one spare is in use by now, so this add needs a new node and is refused.
        IKsPropertySet* refused = NewReference(sinks[0]);
        EXPECT_FALSE(list.AddSink(refused));
        refused->Release();
        EXPECT_EQ(ownership.Changes(), (ReferenceCounts{{"sink2", 1}}));
    }
    EXPECT_EQ(ownership.Changes(), ReferenceCounts{});
}

TEST_F(AllocationTest, ScanReleasesARefusedSinkAndStillSkipsItsFilter)
{
    testsupport::GraphDouble graph;
    testsupport::FilterDouble capture("capture");
    testsupport::FilterDouble renderer("renderer");
    testsupport::FilterDouble other("other");
    graph.Add(capture);
    graph.Add(renderer);
    graph.Add(other);
    // The renderer offers the set both on itself and on its pin. A scan that forgot the refused
    // pin would go on to ask the filter's own set, and the query count would show it.
    tests::MakeSink(renderer.OfferPropertySet());
    tests::MakeSink(renderer.AddPin("in").OfferPropertySet());
    tests::MakeSink(other.AddPin("in").OfferPropertySet());
    OwnershipCheck ownership(graph);
    {
        MacrovisionSinkList list(&capture, capture.Unknown());
        hostplatform::FailCall(HostFunction::Allocation, 1, 0);

        // The failed allocation is the one for renderer.in. The scan goes on to other.in and still
        // reports success.
        EXPECT_EQ(list.ScanGraph(), S_OK);

        EXPECT_EQ(tests::SinkNames(list), std::vector<std::string>{"other.in:ks"});
        EXPECT_EQ(renderer.PropertySet()->QuerySupportedCalls(), 0) << "the refused pin still stands for its filter";
        EXPECT_EQ(ownership.Changes(), (ReferenceCounts{{"other.in:ks", 1}}));
    }
    EXPECT_EQ(ownership.Changes(), ReferenceCounts{});
}

}  // namespace
