// MacrovisionSinkList::ScanGraph: finds the graph's copy-protection sinks,
// starting from the capture filter.
#include "common/InterfaceHolder.h"
#include "relay/CopyProtection.h"
#include "relay/MacrovisionSinkList.h"
#include "relay/RelayTrace.h"

namespace orvantek {
namespace {

// The next item of a DirectShow enumerator, or an empty holder when the walk
// ends: any answer but S_OK with one item fetched ends it. An item that was
// fetched is owned even when the answer ends the walk, so it is released.
template <typename Item, typename Enumerator>
InterfaceHolder<Item> NextItem(Enumerator& enumerator)
{
    Item* item = nullptr;
    ULONG fetched = 0;
    const HRESULT result = enumerator.Next(1, &item, &fetched);
    InterfaceHolder<Item> holder;
    if (fetched == 1) {
        holder.Reset(item);
    }
    if (result != S_OK) {
        holder.Reset();
    }
    return holder;
}

}  // namespace

bool MacrovisionSinkList::OfferSink(IUnknown* object, SinkReference reference)
{
    InterfaceHolder<IKsPropertySet> propertySet(object);
    if (!propertySet) {
        return false;
    }
    DWORD support = 0;
    if (propertySet->QuerySupported(AM_KSPROPSETID_CopyProt, AM_PROPERTY_COPY_MACROVISION, &support) != S_OK ||
        (support & KSPROPERTY_SUPPORT_SET) == 0) {
        return false;
    }
    // A borrowed sink's reference goes back with the holder.
    if (AddSink(propertySet.Get(), reference) && reference == SinkReference::Owned) {
        propertySet.Detach();
    }
    return true;
}

HRESULT MacrovisionSinkList::ScanGraph()
{
    if (captureFilter == nullptr || CaptureFilterGone()) {
        if (trace != nullptr) {
            trace->ScanStopped(captureFilter == nullptr ? "no capture filter" : "the capture filter is gone",
                               E_UNEXPECTED);
        }
        return E_UNEXPECTED;
    }
    // The record's graph pointer decides, not the call's result: a failed
    // call leaves the record cleared, which reads as no graph.
    FILTER_INFO info{};
    captureFilter->QueryFilterInfo(&info);
    InterfaceHolder<IFilterGraph> graph;
    graph.Reset(info.pGraph);
    if (!graph) {
        if (trace != nullptr) {
            trace->ScanStopped("the capture filter is in no graph", E_UNEXPECTED);
        }
        return E_UNEXPECTED;
    }

    InterfaceHolder<IEnumFilters> filters;
    HRESULT result = graph->EnumFilters(filters.Receive());
    if (FAILED(result) || !filters) {
        if (trace != nullptr) {
            trace->ScanStopped("the graph's filters cannot be enumerated", result);
        }
        return E_UNEXPECTED;
    }

    // Each walk looks at the capture filter's state after every release it
    // made: one of them may have been the last on the outer object.
    ULONG filtersWalked = 0;
    ULONG pinsWalked = 0;
    while (!CaptureFilterGone()) {
        InterfaceHolder<IBaseFilter> filter = NextItem<IBaseFilter>(*filters.Get());
        if (!filter) {
            break;
        }
        ++filtersWalked;
        const SinkReference reference = captureIdentity != nullptr && ComIdentity(filter.Get()) == captureIdentity
                                            ? SinkReference::Borrowed
                                            : SinkReference::Owned;
        bool pinFound = false;
        InterfaceHolder<IEnumPins> pins;
        result = filter->EnumPins(pins.Receive());
        if (SUCCEEDED(result) && pins) {
            while (!CaptureFilterGone()) {
                InterfaceHolder<IPin> pin = NextItem<IPin>(*pins.Get());
                if (!pin) {
                    break;
                }
                ++pinsWalked;
                const LONG held = nodeCount;
                if (OfferSink(pin.Get(), reference)) {
                    pinFound = true;
                    // Naming calls too end with the outer object.
                    if (trace != nullptr && !CaptureFilterGone()) {
                        trace->SinkFound(nodeCount > held ? nodeCount : 0, filter.Get(), pin.Get());
                    }
                }
            }
        }
        // A filter whose pin is a sink is not one itself: the level would
        // reach the same renderer twice.
        const LONG held = nodeCount;
        if (!pinFound && !CaptureFilterGone() && OfferSink(filter.Get(), reference) && trace != nullptr &&
            !CaptureFilterGone()) {
            trace->SinkFound(nodeCount > held ? nodeCount : 0, filter.Get(), nullptr);
        }
    }
    if (trace != nullptr) {
        trace->ScanWalked(filtersWalked, pinsWalked, nodeCount, result);
    }

    // The new sinks never received currentLevel: bring them all to 0 so that
    // it holds for the whole list again. Not part of the scan's result.
    ApplyLevel(0);
    return result;
}

}  // namespace orvantek
