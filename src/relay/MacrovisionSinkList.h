#pragma once

#include "common/Platform.h"

namespace orvantek {

class RelayTrace;

// Nodes freed by removal that the list keeps for reuse, so that emptying and
// refilling it for a rescan of that many sinks allocates nothing.
inline constexpr LONG SINK_NODE_CACHE = 20;

// How the list holds a sink. The capture filter's own sinks (its
// IKsPropertySet or one of its pins') are borrowed: a counted reference on
// them would keep the outer object, and so the handler, alive for ever, and
// they cannot outlive it anyway.
enum class SinkReference { Owned, Borrowed };

struct SinkNode {
    SinkNode* prevNode;
    SinkNode* nextNode;  // in a spare node: the next spare node
    IKsPropertySet* sink;
    SinkReference reference;
};

// The copy-protection sinks of one filter graph, each owning one reference,
// and the level that last reached all of them. Belongs to the poll loop's
// thread: no locking.
class MacrovisionSinkList {
public:
    // The capture filter is carried without a reference: it outlives the
    // list, unless `captureGone` (may be null) is raised on this thread by one
    // of the list's own releases; from then on the list calls no sink and
    // nothing of the capture filter, and only gives back what it owns.
    explicit MacrovisionSinkList(IBaseFilter* capture, const bool* captureGone = nullptr);
    ~MacrovisionSinkList();

    MacrovisionSinkList(const MacrovisionSinkList&) = delete;
    MacrovisionSinkList& operator=(const MacrovisionSinkList&) = delete;

    // Takes over the caller's reference when it returns true (a borrowed sink
    // comes without one); on false (no node to be had) the reference stays
    // with the caller.
    bool AddSink(IKsPropertySet* sink, SinkReference reference = SinkReference::Owned);
    // The first sink with its reference, if the list owned one (`reference`,
    // when given, tells), or null when the list is empty.
    IKsPropertySet* TakeFirstSink(SinkReference* reference = nullptr);
    // Sends the level to every sink unless it is the one they all hold.
    // Returns the first failure; currentLevel moves only when all succeeded.
    HRESULT ApplyLevel(ULONG level);
    HRESULT ReleaseAllSinks();
    // Appends the graph's sinks; see GraphScan.cpp.
    HRESULT ScanGraph();
    bool CaptureFilterGone() const { return captureGone != nullptr && *captureGone; }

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
    // Offers `object`'s IKsPropertySet as a sink; true when it qualifies,
    // whether or not the list could take it.
    bool OfferSink(IUnknown* object, SinkReference reference);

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
    const bool* captureGone;
    RelayTrace* trace = nullptr;
};

}  // namespace orvantek
