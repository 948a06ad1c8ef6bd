/*
 * Lets a scan walk a fixed graph of filters and pins without allocating: the constructors build
 * every object up front, and EnumFilters and EnumPins hand out the one enumerator their object
 * keeps, rewound. Two walks of the same list must therefore not overlap, since they share one
 * position. Filters and pins pass a query for IKsPropertySet to their property set member, which
 * asks its owner for the interfaces it lacks. The property sets tally Set and Get on their own,
 * apart from the call count that GraphCalls keeps while it is switched on.
 */
#include "bench/BenchGraph.h"

#include <cstring>

#include "common/MacrovisionBroadcast.h"
#include "relay/CopyProtection.h"

namespace bench {

HRESULT STDMETHODCALLTYPE CountingPropertySet::Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD)
{
    const GraphCalls::Scope call;
    // Atomic because a handler's worker can call this while the benchmark thread reads the tally.
    setCalls.fetch_add(1, std::memory_order_relaxed);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CountingPropertySet::Get(REFGUID propertySet, DWORD propertyId, LPVOID, DWORD, LPVOID data,
                                                   DWORD dataLength, DWORD* returned)
{
    const GraphCalls::Scope call;
    // Counted before the checks, so a refused read counts too.
    getCalls.fetch_add(1, std::memory_order_relaxed);
    // A refused read writes neither the data nor the returned length.
    if (!IsEqualGUID(propertySet, orvantek::GUID_MacrovisionBroadcast) || propertyId != 0 ||
        dataLength < sizeof(ULONG) || data == nullptr) {
        return E_INVALIDARG;
    }
    const ULONG word = driverWord.load(std::memory_order_relaxed);
    // Copied bytewise, so the caller's buffer needs no ULONG alignment.
    std::memcpy(data, &word, sizeof(word));
    if (returned != nullptr) {
        *returned = sizeof(word);
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CountingPropertySet::QuerySupported(REFGUID propertySet, DWORD propertyId, DWORD* support)
{
    const GraphCalls::Scope call;
    // On E_NOTIMPL the support bits stay unwritten, so a caller must test the result first.
    if (!IsEqualGUID(propertySet, orvantek::AM_KSPROPSETID_CopyProt) ||
        propertyId != orvantek::AM_PROPERTY_COPY_MACROVISION) {
        return E_NOTIMPL;
    }
    *support = supportBits;
    return S_OK;
}

HRESULT CountingPropertySet::QueryOther(REFIID iid, void** object)
{
    return owner->QueryInterface(iid, object);
}

HRESULT STDMETHODCALLTYPE BenchPin::ConnectedTo(IPin** pin)
{
    *pin = nullptr;
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE BenchPin::QueryDirection(PIN_DIRECTION* direction)
{
    *direction = PINDIR_INPUT;
    return S_OK;
}

HRESULT BenchPin::QueryOther(REFIID iid, void** object)
{
    if (IsEqualGUID(iid, IID_IKsPropertySet)) {
        return propertySet.QueryInterface(iid, object);
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

BenchFilter::BenchFilter(int pinCount, DWORD pinSupport, DWORD firstPinSupport, DWORD filterSupport)
    : propertySet(Unknown(), filterSupport)
{
    for (int index = 0; index < pinCount; ++index) {
        pins.push_back(std::make_unique<BenchPin>(index == 0 ? firstPinSupport : pinSupport));
        // The enumerator reads this list by reference; the raw pointers stay good because each pin
        // has its own allocation, which growth of the vector does not move.
        pinItems.push_back(pins.back().get());
    }
}

HRESULT STDMETHODCALLTYPE BenchFilter::EnumPins(IEnumPins** out)
{
    const GraphCalls::Scope call;
    *out = pinEnumerator.HandOut();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BenchFilter::QueryFilterInfo(FILTER_INFO* info)
{
    const GraphCalls::Scope call;
    info->achName[0] = 0;
    info->pGraph = graph;
    if (graph != nullptr) {
        // This reference belongs to the caller, who must release info->pGraph.
        graph->AddRef();
    }
    return S_OK;
}

HRESULT BenchFilter::QueryOther(REFIID iid, void** object)
{
    if (IsEqualGUID(iid, IID_IKsPropertySet)) {
        return propertySet.QueryInterface(iid, object);
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

BenchGraph::BenchGraph(const GraphShape& shape)
{
    // Every object offers the property set and answers the support question,
    // but only for reading: it costs the scan a full test and is no sink.
    constexpr DWORD READ_ONLY = KSPROPERTY_SUPPORT_GET;
    constexpr DWORD SETTABLE = KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET;
    for (int index = 0; index < shape.filters; ++index) {
        // With 8 filters and 4 sink filters, indexes 4 to 7 qualify; the capture filter at index 0
        // does so only when sinkFilters reaches the filter count.
        const bool sink = index >= shape.filters - shape.sinkFilters;
        filters.push_back(
            std::make_unique<BenchFilter>(shape.pinsPerFilter, READ_ONLY, sink ? SETTABLE : READ_ONLY, READ_ONLY));
        // The filter stores the pointer without a reference, as the graph owns the filters.
        filters.back()->JoinGraph(this);
        filterItems.push_back(filters.back().get());
    }
}

long BenchGraph::SinkSetCalls() const
{
    long calls = 0;
    for (const auto& filter : filters) {
        // Sets that report read-only support are added as well, so a Set sent to one of them shows
        // in the total.
        calls += filter->PropertySet().SetCalls();
        for (std::size_t pin = 0; pin < filter->PinCount(); ++pin) {
            calls += filter->Pin(pin).PropertySet().SetCalls();
        }
    }
    return calls;
}

HRESULT STDMETHODCALLTYPE BenchGraph::EnumFilters(IEnumFilters** out)
{
    const GraphCalls::Scope call;
    *out = filterEnumerator.HandOut();
    return S_OK;
}

}  // namespace bench
