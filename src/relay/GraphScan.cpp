// MacrovisionSinkList::ScanGraph: finds the graph's copy-protection sinks,
// starting from the capture filter.
#include "common/InterfaceHolder.h"
#include "relay/CopyProtection.h"
#include "relay/MacrovisionSinkList.h"
#include "relay/NextItem.h"
#include "relay/RelayTrace.h"

namespace orvantek {

bool MacrovisionSinkList::OfferSink(IUnknown* object, bool ofCaptureFilter, bool isPin)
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
    if (!ofCaptureFilter) {
        if (AddSink(propertySet.Get())) {
            propertySet.Detach();
        }
        return true;
    }
    // Found again for each send by its identity, which is only compared; a
    // pin without one cannot be found again.
    const IUnknown* const pinIdentity = isPin ? ComIdentity(object) : nullptr;
    if (!isPin || pinIdentity != nullptr) {
        AddCaptureSink(pinIdentity);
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
                if (OfferSink(pin.Get(), ofCaptureFilter, true)) {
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
        if (!pinFound && !CaptureFilterGone() && OfferSink(filter.Get(), ofCaptureFilter, false) && trace != nullptr &&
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
