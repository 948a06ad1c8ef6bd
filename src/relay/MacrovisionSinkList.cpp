/*
 * Keeps the sinks in a doubly linked chain, in the order they were added, and sends a level down
 * it. Removed nodes move to a singly linked spare chain, which the next additions draw on before
 * allocating. Sinks are released only after their node is out of the chain, because a release can
 * run foreign code. Sending checks the gate before each sink, since a sink's Set may close it
 * midway.
 */
#include "relay/MacrovisionSinkList.h"

#include <utility>

#include "common/Allocation.h"
#include "common/InterfaceHolder.h"
#include "relay/CopyProtection.h"
#include "relay/OuterCallGate.h"
#include "relay/RelayTrace.h"

namespace orvantek {

namespace {

HRESULT SetLevel(IKsPropertySet& sink, ULONG& data)
{
    return sink.Set(AM_KSPROPSETID_CopyProt, AM_PROPERTY_COPY_MACROVISION, nullptr, 0, &data, sizeof(data));
}

}  // namespace

MacrovisionSinkList::MacrovisionSinkList(IBaseFilter* capture, const IUnknown* identity, OuterCallGate* gate,
                                         IKsPropertySet* outer)
    : captureFilter(capture), captureIdentity(identity), outerCalls(gate), outerPropertySet(outer)
{
}

bool MacrovisionSinkList::CaptureFilterGone() const
{
    return outerCalls != nullptr && outerCalls->Closed();
}

MacrovisionSinkList::~MacrovisionSinkList()
{
    // This comes first because emptying the list feeds the spare chain that the loop below frees.
    ReleaseAllSinks();
    while (firstSpare != nullptr) {
        SinkNode* spare = firstSpare;
        firstSpare = spare->nextNode;
        delete spare;
    }
    spareCount = 0;
}

bool MacrovisionSinkList::AddSink(IKsPropertySet* sink, SinkReference reference)
{
    SinkNode* node = AppendNode();
    if (node == nullptr) {
        return false;
    }
    node->sink = sink;
    node->reference = reference;
    return true;
}

bool MacrovisionSinkList::AddOuterPropertySetSink()
{
    SinkNode* node = AppendNode();
    if (node == nullptr) {
        return false;
    }
    node->reference = SinkReference::OuterPropertySet;
    return true;
}

// Takes a spare node before allocating and resets every field, since a reused node still carries
// old links and its old reference kind. The list is unchanged when allocation fails.
SinkNode* MacrovisionSinkList::AppendNode()
{
    SinkNode* node = firstSpare;
    if (node != nullptr) {
        firstSpare = node->nextNode;
        --spareCount;
    } else {
        node = NewNoThrow<SinkNode>();
        if (node == nullptr) {
            return nullptr;
        }
    }
    node->nextNode = nullptr;
    node->sink = nullptr;
    node->reference = SinkReference::Owned;
    node->prevNode = lastNode;
    if (lastNode == nullptr) {
        firstNode = node;
    } else {
        lastNode->nextNode = node;
    }
    ++nodeCount;
    lastNode = node;
    return node;
}

IKsPropertySet* MacrovisionSinkList::TakeFirstSink(SinkReference* reference)
{
    SinkNode* node = firstNode;
    if (node == nullptr) {
        return nullptr;
    }
    UnlinkNode(node);
    // Read before the node is given up, which clears this field or deletes the node.
    IKsPropertySet* sink = node->sink;
    if (reference != nullptr) {
        *reference = node->reference;
    }
    KeepOrFreeNode(node);
    return sink;
}

// The node must be in the chain. Its own links are left as they were, for the caller to overwrite
// or discard.
void MacrovisionSinkList::UnlinkNode(SinkNode* node)
{
    SinkNode* const before = node->prevNode;
    SinkNode* const after = node->nextNode;
    if (node == firstNode) {
        firstNode = after;
    } else {
        before->nextNode = after;
    }
    if (node == lastNode) {
        lastNode = before;
    } else {
        after->prevNode = before;
    }
    --nodeCount;
}

// Expects an unlinked node whose sink the caller has already copied out. With a capacity of 20 and
// no spares yet, emptying a list of 25 keeps 20 nodes and deletes 5.
void MacrovisionSinkList::KeepOrFreeNode(SinkNode* node)
{
    if (spareCount < spareCapacity) {
        node->prevNode = nullptr;
        node->sink = nullptr;
        node->nextNode = firstSpare;
        firstSpare = node;
        ++spareCount;
    } else {
        delete node;
    }
}

bool MacrovisionSinkList::ReleasePollSinks()
{
    SinkNode* node = firstNode;
    while (node != nullptr) {
        // Saved now because recycling the node points its nextNode into the spare chain.
        SinkNode* const next = node->nextNode;
        if (node->reference == SinkReference::UntilPollEnds) {
            IKsPropertySet* const sink = node->sink;
            UnlinkNode(node);
            KeepOrFreeNode(node);
            // After the node is out: the release may end the outer, never
            // this list.
            sink->Release();
        }
        node = next;
    }
    // Reading the flag also clears it, so one refusal is reported once.
    return std::exchange(pollSinkRefused, false);
}

HRESULT MacrovisionSinkList::ApplyLevel(ULONG level)
{
    if (level == currentLevel) {
        return S_OK;
    }
    if (CaptureFilterGone()) {
        return E_UNEXPECTED;  // no sink may be called any more
    }
    HRESULT result = S_OK;
    LONG place = 0;
    LONG reached = 0;
    pollSinkRefused = false;
    for (SinkNode* node = firstNode; node != nullptr; node = node->nextNode) {
        // A sink's Set may have run the outer's destruction on this thread.
        if (CaptureFilterGone()) {
            result = FAILED(result) ? result : E_UNEXPECTED;
            break;
        }
        ++place;
        const HRESULT sent = SendLevel(*node, level);
        // A refusal does not stop the walk. If the second of three sinks fails, the third is still
        // sent the level, reached ends at 2 and the second's error is returned.
        if (FAILED(sent) && result == S_OK) {
            result = sent;
        }
        if (SUCCEEDED(sent)) {
            ++reached;
        } else {
            pollSinkRefused = pollSinkRefused || node->reference == SinkReference::UntilPollEnds;
            if (trace != nullptr) {
                trace->SetFailed(place, level, sent);
            }
        }
    }
    if (trace != nullptr) {
        trace->LevelSent(currentLevel, level, reached, nodeCount);
    }
    // currentLevel keeps its old value here, so asking for the same level again sends it to every
    // sink once more.
    if (FAILED(result)) {
        return result;
    }
    currentLevel = level;
    return S_OK;
}

HRESULT MacrovisionSinkList::SendLevel(const SinkNode& node, ULONG level)
{
    // A fresh copy for each sink: the data buffer is not const, and one
    // sink's writing to it must not change what the next one is sent.
    ULONG data = level;
    if (node.reference != SinkReference::OuterPropertySet) {
        return SetLevel(*node.sink, data);
    }
    // The outer's own set takes no reference, like the driver read.
    const OuterCall call(outerCalls);
    return call ? SetLevel(*outerPropertySet, data) : E_UNEXPECTED;
}

InterfaceHolder<IFilterGraph> MacrovisionSinkList::GraphOfCaptureFilter()
{
    // The record's graph pointer decides, not the call's result: a failed
    // call leaves the record cleared, which reads as no graph.
    FILTER_INFO info{};
    {
        // The inner scope leaves the gate before the holder takes the graph, so no release of the
        // graph happens inside it.
        const OuterCall call(outerCalls);
        if (call) {
            captureFilter->QueryFilterInfo(&info);
        }
    }
    InterfaceHolder<IFilterGraph> graph;
    graph.Reset(info.pGraph);
    return graph;
}

// Splices the spares behind the last sink without releasing anything: 2 sinks and 3 spares give
// one chain of 5. Spares have a null sink, so giving the chain back merely deletes them.
DetachedSinks MacrovisionSinkList::DetachAll()
{
    SinkNode* chain = firstNode;
    if (lastNode != nullptr) {
        lastNode->nextNode = firstSpare;
    } else {
        chain = firstSpare;
    }
    firstNode = nullptr;
    lastNode = nullptr;
    firstSpare = nullptr;
    nodeCount = 0;
    spareCount = 0;
    return DetachedSinks(chain);
}

HRESULT MacrovisionSinkList::ReleaseAllSinks()
{
    // Tests the chain, not the returned pointer, which is also null for the outer's own set.
    while (firstNode != nullptr) {
        if (IKsPropertySet* sink = TakeFirstSink()) {
            sink->Release();
        }
    }
    return S_OK;
}

}  // namespace orvantek
