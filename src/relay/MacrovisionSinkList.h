#pragma once

#include "common/InterfaceHolder.h"
#include "common/Platform.h"
#include "relay/DetachedSinks.h"

namespace orvantek {

class OuterCallGate;
class RelayTrace;

// Nodes freed by removal that the list keeps for reuse, so that emptying and
// refilling it for a rescan of that many sinks allocates nothing.
inline constexpr LONG SINK_NODE_CACHE = 20;

// How the list holds a sink. The capture filter's own sinks (its
// IKsPropertySet or one of its pins') are held by no reference between two
// polls: a counted one would keep the outer object, and so the handler,
// alive for ever. Nor are they borrowed: a tear-off or a pin the filter lets
// go of dies while the filter lives. Each send finds them again through the
// capture filter as the graph holds it, never through the borrowed pointer
// itself, and gives their reference back at once.
enum class SinkReference {
    Owned,          // `sink` with the list's reference
    CapturePin,     // the capture filter's pin whose identity is `capturePin`
    CaptureFilter,  // the capture filter itself
};

struct SinkNode {
    SinkNode* prevNode;
    SinkNode* nextNode;          // in a spare node: the next spare node
    IKsPropertySet* sink;        // owned sinks only; null for the capture filter's
    const IUnknown* capturePin;  // compared only, never called
    SinkReference reference;
};

// The copy-protection sinks of one filter graph, each owning one reference,
// and the level that last reached all of them. Belongs to the poll loop's
// thread: no locking.
class MacrovisionSinkList {
public:
    // The capture filter and its COM identity, both taken while its creator
    // held it, are carried without a reference: the outer object outlives the
    // list. Calls through the capture filter pass `outerCalls` (may be null:
    // always open); once it is closed the list calls no sink and nothing of
    // the capture filter, and only gives back what it owns.
    MacrovisionSinkList(IBaseFilter* capture, const IUnknown* captureIdentity, OuterCallGate* outerCalls = nullptr);
    ~MacrovisionSinkList();

    MacrovisionSinkList(const MacrovisionSinkList&) = delete;
    MacrovisionSinkList& operator=(const MacrovisionSinkList&) = delete;

    // Takes over the caller's reference when it returns true; on false (no
    // node to be had) the reference stays with the caller.
    bool AddSink(IKsPropertySet* sink);
    // A sink of the capture filter: its pin of that identity, or the filter
    // itself when `pinIdentity` is null. False when no node can be had.
    bool AddCaptureSink(const IUnknown* pinIdentity);
    // Unlinks the first node. Its owned sink with the reference, or null for
    // a capture filter's sink or an empty list; `reference`, when given,
    // receives how the node held it.
    IKsPropertySet* TakeFirstSink(SinkReference* reference = nullptr);
    // Sends the level to every sink unless it is the one they all hold.
    // Returns the first failure; currentLevel moves only when all succeeded.
    HRESULT ApplyLevel(ULONG level);
    HRESULT ReleaseAllSinks();
    // Takes every node out, the owned sinks with their references and the
    // spare nodes, and leaves the list empty.
    DetachedSinks DetachAll();
    // Appends the graph's sinks; see GraphScan.cpp.
    HRESULT ScanGraph();
    bool CaptureFilterGone() const;

    ULONG CurrentLevel() const { return currentLevel; }
    // The poll loop clears it after a scan so that the level read next is
    // sent to every new sink.
    void SetCurrentLevel(ULONG level) { currentLevel = level; }

    LONG NodeCount() const { return nodeCount; }
    LONG SpareCapacity() const { return spareCapacity; }
    LONG SpareCount() const { return spareCount; }
    const SinkNode* FirstNode() const { return firstNode; }
    const SinkNode* LastNode() const { return lastNode; }
    const SinkNode* FirstSpare() const { return firstSpare; }
    IBaseFilter* CaptureFilter() const { return captureFilter; }

    // Scans and levels are traced while `relayTrace` is not null; not owned.
    void SetTrace(RelayTrace* relayTrace) { trace = relayTrace; }

private:
    SinkNode* AppendNode();
    // Offers `object`'s IKsPropertySet as a sink; true when it qualifies,
    // whether or not the list could take it.
    bool OfferSink(IUnknown* object, bool ofCaptureFilter, bool isPin);
    // One node's Set; a capture sink is found again for it through the
    // capture filter as its graph holds it, and given back at once.
    HRESULT SendLevel(const SinkNode& node, ULONG level);
    // The capture filter's graph, from the one call through the borrowed
    // pointer, gated; empty when there is none or the gate is closed.
    InterfaceHolder<IFilterGraph> GraphOfCaptureFilter();
    // S_OK with `found` the graph's counted reference on the capture filter;
    // S_FALSE when it is in no graph or its graph no longer holds it.
    HRESULT FindCaptureFilterInGraph(InterfaceHolder<IBaseFilter>& found);
    HRESULT SendToCapturePin(IBaseFilter& filter, const IUnknown* pinIdentity, ULONG& data);

    SinkNode* firstNode = nullptr;
    SinkNode* lastNode = nullptr;
    LONG nodeCount = 0;
    LONG spareCapacity = SINK_NODE_CACHE;
    LONG spareCount = 0;
    SinkNode* firstSpare = nullptr;
    ULONG currentLevel = 0;
    IBaseFilter* captureFilter;
    // The capture filter's COM identity, only compared, never called.
    const IUnknown* captureIdentity;
    OuterCallGate* outerCalls;
    RelayTrace* trace = nullptr;
};

}  // namespace orvantek
