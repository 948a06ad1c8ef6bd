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

// How the list holds a sink. A filter that carries a handler of this module
// (the capture filter, or another device's proxy in the same graph) must not
// be kept alive from one poll to the next by a counted reference on it or on
// one of its pins: two such proxies would keep each other, and their
// handlers, alive for ever. Nor can such a sink be looked up again later
// without taking a reference on something whose count may have reached 0.
enum class SinkReference {
    Owned,             // `sink` with the list's reference, until the next rescan
    UntilPollEnds,     // `sink` with the list's reference, given back when the scan's poll ends
    OuterPropertySet,  // the capture filter's own set, the outer's: sent through its borrowed pointer, gated
};

struct SinkNode {
    SinkNode* prevNode;
    SinkNode* nextNode;    // in a spare node: the next spare node
    IKsPropertySet* sink;  // with the list's reference; null for the outer's own set
    SinkReference reference;
};

// The copy-protection sinks of one filter graph, each owning one reference,
// and the level that last reached all of them. Belongs to the poll loop's
// thread: no locking.
class MacrovisionSinkList {
public:
    // The capture filter, its COM identity and the outer's IKsPropertySet,
    // all taken while the creator held the outer, are carried without a
    // reference: the outer object outlives the list. Calls through them pass
    // `outerCalls` (may be null: always open); once it is closed the list
    // calls no sink and nothing of the outer, and only gives back what it
    // owns. Without `outerPropertySet` the capture filter's own set is held
    // like its pins.
    MacrovisionSinkList(IBaseFilter* capture, const IUnknown* captureIdentity, OuterCallGate* outerCalls = nullptr,
                        IKsPropertySet* outerPropertySet = nullptr);
    ~MacrovisionSinkList();

    MacrovisionSinkList(const MacrovisionSinkList&) = delete;
    MacrovisionSinkList& operator=(const MacrovisionSinkList&) = delete;

    // Takes over the caller's reference when it returns true; on false (no
    // node to be had) the reference stays with the caller. `reference` is
    // Owned or UntilPollEnds.
    bool AddSink(IKsPropertySet* sink, SinkReference reference = SinkReference::Owned);
    // The capture filter's own set, reached through the outer's borrowed
    // IKsPropertySet. False when no node can be had.
    bool AddOuterPropertySetSink();
    // Unlinks the first node. Its sink with the list's reference, or null for
    // the outer's own set or an empty list; `reference`, when given, receives
    // how the node held it.
    IKsPropertySet* TakeFirstSink(SinkReference* reference = nullptr);
    // Sends the level to every sink unless it is the one they all hold.
    // Returns the first failure; currentLevel moves only when all succeeded.
    HRESULT ApplyLevel(ULONG level);
    HRESULT ReleaseAllSinks();
    // Gives back the sinks held only until the scan's poll ends, keeping the
    // others in their order. One of the releases may be the outer's last.
    // True when one of them refused the last level sent to it: only a new
    // scan can reach it again, so the next poll must scan.
    bool ReleasePollSinks();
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
    IKsPropertySet* OuterPropertySet() const { return outerPropertySet; }

    // Scans and levels are traced while `relayTrace` is not null; not owned.
    void SetTrace(RelayTrace* relayTrace) { trace = relayTrace; }

private:
    SinkNode* AppendNode();
    void UnlinkNode(SinkNode* node);
    void KeepOrFreeNode(SinkNode* node);
    // How a filter's sinks are held; see GraphScan.cpp.
    enum class FilterKind { Plain, CarriesHandler, Capture };
    class ScannedFilter;
    // Offers `object`'s IKsPropertySet, of `owner` or one of its pins, as a
    // sink; true when it qualifies, whether or not the list could take it.
    bool OfferSink(IUnknown* object, ScannedFilter& owner, bool isPin);
    // One node's Set.
    HRESULT SendLevel(const SinkNode& node, ULONG level);
    // The capture filter's graph, from the one call through the borrowed
    // pointer, gated; empty when there is none or the gate is closed.
    InterfaceHolder<IFilterGraph> GraphOfCaptureFilter();

    SinkNode* firstNode = nullptr;
    SinkNode* lastNode = nullptr;
    LONG nodeCount = 0;
    LONG spareCapacity = SINK_NODE_CACHE;
    LONG spareCount = 0;
    SinkNode* firstSpare = nullptr;
    ULONG currentLevel = 0;
    // A sink held until its poll ends refused the last level sent.
    bool pollSinkRefused = false;
    IBaseFilter* captureFilter;
    // The capture filter's COM identity, only compared, never called.
    const IUnknown* captureIdentity;
    OuterCallGate* outerCalls;
    IKsPropertySet* outerPropertySet;
    RelayTrace* trace = nullptr;
};

}  // namespace orvantek
