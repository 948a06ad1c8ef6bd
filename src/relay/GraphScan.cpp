// MacrovisionSinkList::ScanGraph: finds the graph's copy-protection sinks,
// starting from the capture filter.
#include "common/IMacrovisionBroadcast.h"
#include "common/InterfaceHolder.h"
#include "relay/CopyProtection.h"
#include "relay/MacrovisionSinkList.h"
#include "relay/NextItem.h"
#include "relay/RelayTrace.h"

namespace orvantek {

// The filter a scan is at, and how its sinks are held.
class MacrovisionSinkList::ScannedFilter {
public:
    ScannedFilter(IBaseFilter& scanned, bool isCaptureFilter)
        : filter(scanned), kind(isCaptureFilter ? FilterKind::Capture : FilterKind::Plain), known(isCaptureFilter)
    {
    }

    // Asked only of a filter that offers a property set, itself or on a pin,
    // so that the scan calls nothing more on the others. Another device's
    // proxy answers for the handler aggregated into it.
    FilterKind Kind()
    {
        if (!known) {
            const InterfaceHolder<IMacrovisionBroadcast> handler(&filter);
            kind = handler ? FilterKind::CarriesHandler : FilterKind::Plain;
            known = true;
        }
        return kind;
    }

private:
    IBaseFilter& filter;
    FilterKind kind;
    bool known;
};

bool MacrovisionSinkList::OfferSink(IUnknown* object, ScannedFilter& owner, bool isPin)
{
    InterfaceHolder<IKsPropertySet> propertySet(object);
    if (!propertySet) {
        return false;
    }
    // Before the support question, which may be the moment the outer goes:
    // from then on only releases may follow.
    const FilterKind kind = owner.Kind();
    DWORD support = 0;
    if (propertySet->QuerySupported(AM_KSPROPSETID_CopyProt, AM_PROPERTY_COPY_MACROVISION, &support) != S_OK ||
        (support & KSPROPERTY_SUPPORT_SET) == 0) {
        return false;
    }
    // The outer's own set, which the driver read uses, needs no reference;
    // a tear-off of the capture filter's is another object.
    if (kind == FilterKind::Capture && !isPin && propertySet.Get() == outerPropertySet) {
        AddOuterPropertySetSink();
        return true;
    }
    // A handler's proxy and its pins are held no longer than this poll: a
    // counted reference kept until the next one would keep that proxy, and
    // with it a handler whose own scan may be holding this one, alive.
    const SinkReference reference = kind == FilterKind::Plain ? SinkReference::Owned : SinkReference::UntilPollEnds;
    if (AddSink(propertySet.Get(), reference)) {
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
    const InterfaceHolder<IFilterGraph> graph = GraphOfCaptureFilter();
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
        // By identity: a proxy's IBaseFilter need not be its IUnknown.
        const bool ofCaptureFilter = captureIdentity != nullptr && ComIdentity(filter.Get()) == captureIdentity;
        ScannedFilter scanned(*filter.Get(), ofCaptureFilter);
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
                if (OfferSink(pin.Get(), scanned, true)) {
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
        if (!pinFound && !CaptureFilterGone() && OfferSink(filter.Get(), scanned, false) && trace != nullptr &&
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
