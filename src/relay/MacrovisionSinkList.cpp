#include "relay/MacrovisionSinkList.h"

#include <utility>

#include "common/Allocation.h"
#include "common/InterfaceHolder.h"
#include "relay/CopyProtection.h"
#include "relay/NextItem.h"
#include "relay/OuterCallGate.h"
#include "relay/RelayTrace.h"

namespace orvantek {

namespace {

HRESULT SetLevel(IKsPropertySet& sink, ULONG& data)
{
    return sink.Set(AM_KSPROPSETID_CopyProt, AM_PROPERTY_COPY_MACROVISION, nullptr, 0, &data, sizeof(data));
}

}  // namespace

MacrovisionSinkList::MacrovisionSinkList(IBaseFilter* capture, const IUnknown* identity, OuterCallGate* gate)
    : captureFilter(capture), captureIdentity(identity), outerCalls(gate)
{
}

bool MacrovisionSinkList::CaptureFilterGone() const
{
    return outerCalls != nullptr && outerCalls->Closed();
}

MacrovisionSinkList::~MacrovisionSinkList()
{
    ReleaseAllSinks();
    while (firstSpare != nullptr) {
        SinkNode* spare = firstSpare;
        firstSpare = spare->nextNode;
        delete spare;
    }
    spareCount = 0;
}

bool MacrovisionSinkList::AddSink(IKsPropertySet* sink)
{
    SinkNode* node = AppendNode();
    if (node == nullptr) {
        return false;
    }
    node->sink = sink;
    node->reference = SinkReference::Owned;
    return true;
}

bool MacrovisionSinkList::AddCaptureSink(const IUnknown* pinIdentity)
{
    SinkNode* node = AppendNode();
    if (node == nullptr) {
        return false;
    }
    node->capturePin = pinIdentity;
    node->reference = pinIdentity != nullptr ? SinkReference::CapturePin : SinkReference::CaptureFilter;
    return true;
}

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
    node->capturePin = nullptr;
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
    firstNode = node->nextNode;
    if (firstNode != nullptr) {
        firstNode->prevNode = nullptr;
    } else {
        lastNode = nullptr;
    }
    --nodeCount;

    IKsPropertySet* sink = node->sink;
    if (reference != nullptr) {
        *reference = node->reference;
    }
    if (spareCount < spareCapacity) {
        node->prevNode = nullptr;
        node->sink = nullptr;
        node->capturePin = nullptr;
        node->nextNode = firstSpare;
        firstSpare = node;
        ++spareCount;
    } else {
        delete node;
    }
    return sink;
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
    for (SinkNode* node = firstNode; node != nullptr; node = node->nextNode) {
        // A capture sink's release may have been the outer's last.
        if (CaptureFilterGone()) {
            result = FAILED(result) ? result : E_UNEXPECTED;
            break;
        }
        ++place;
        const HRESULT sent = SendLevel(*node, level);
        if (FAILED(sent) && result == S_OK) {
            result = sent;
        }
        if (SUCCEEDED(sent)) {
            ++reached;
        } else if (trace != nullptr) {
            trace->SetFailed(place, level, sent);
        }
    }
    if (trace != nullptr) {
        trace->LevelSent(currentLevel, level, reached, nodeCount);
    }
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
    if (node.reference == SinkReference::Owned) {
        return SetLevel(*node.sink, data);
    }
    InterfaceHolder<IBaseFilter> filter;
    const HRESULT found = FindCaptureFilterInGraph(filter);
    if (found != S_OK) {
        return found;
    }
    if (node.reference == SinkReference::CapturePin) {
        return SendToCapturePin(*filter.Get(), node.capturePin, data);
    }
    const InterfaceHolder<IKsPropertySet> sink(filter.Get());
    return sink ? SetLevel(*sink.Get(), data) : E_NOINTERFACE;
}

InterfaceHolder<IFilterGraph> MacrovisionSinkList::GraphOfCaptureFilter()
{
    // The record's graph pointer decides, not the call's result: a failed
    // call leaves the record cleared, which reads as no graph.
    FILTER_INFO info{};
    {
        const OuterCall call(outerCalls);
        if (call) {
            captureFilter->QueryFilterInfo(&info);
        }
    }
    InterfaceHolder<IFilterGraph> graph;
    graph.Reset(info.pGraph);
    return graph;
}

HRESULT MacrovisionSinkList::FindCaptureFilterInGraph(InterfaceHolder<IBaseFilter>& found)
{
    // The borrowed pointer takes no counted reference: the proxy's count may
    // already be 0, its destruction not yet at the gate. A filter the graph
    // still holds has a count the graph keeps above 0.
    if (captureFilter == nullptr || CaptureFilterGone()) {
        return E_UNEXPECTED;
    }
    const InterfaceHolder<IFilterGraph> graph = GraphOfCaptureFilter();
    if (!graph) {
        return CaptureFilterGone() ? E_UNEXPECTED : S_FALSE;
    }
    InterfaceHolder<IEnumFilters> filters;
    const HRESULT enumerated = graph->EnumFilters(filters.Receive());
    if (FAILED(enumerated) || !filters) {
        return FAILED(enumerated) ? enumerated : E_UNEXPECTED;
    }
    while (InterfaceHolder<IBaseFilter> filter = NextItem<IBaseFilter>(*filters.Get())) {
        if (ComIdentity(filter.Get()) == captureIdentity) {
            found = std::move(filter);
            return S_OK;
        }
    }
    // Out of its graph, its sinks are no part of what the driver protects.
    return S_FALSE;
}

HRESULT MacrovisionSinkList::SendToCapturePin(IBaseFilter& filter, const IUnknown* pinIdentity, ULONG& data)
{
    InterfaceHolder<IEnumPins> pins;
    if (FAILED(filter.EnumPins(pins.Receive())) || !pins) {
        return E_UNEXPECTED;
    }
    while (InterfaceHolder<IPin> pin = NextItem<IPin>(*pins.Get())) {
        if (ComIdentity(pin.Get()) == pinIdentity) {
            const InterfaceHolder<IKsPropertySet> sink(pin.Get());
            return sink ? SetLevel(*sink.Get(), data) : E_NOINTERFACE;
        }
    }
    // The filter let go of the pin: there is nothing to set any more, and the
    // next scan forgets it.
    return S_FALSE;
}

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
    while (firstNode != nullptr) {
        if (IKsPropertySet* sink = TakeFirstSink()) {
            sink->Release();
        }
    }
    return S_OK;
}

}  // namespace orvantek
