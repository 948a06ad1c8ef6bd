/*
 * Plays a DirectShow filter whose answers a test sets up beforehand. AddPin, OfferPropertySet and
 * the two scripting methods fill the state that EnumPins and QueryOther later answer from, so they
 * take effect on calls made after them. The filter owns its pins, property set and every
 * enumerator it has handed out, and CollectReferences walks that same tree to report the counts.
 */
#include "testsupport/FilterDouble.h"

#include <algorithm>

namespace testsupport {

FilterDouble::FilterDouble(std::string filterName) : name(std::move(filterName)) {}

PinDouble& FilterDouble::AddPin(const std::string& pinName, PIN_DIRECTION direction)
{
    // Held by pointer, so the returned reference stays valid when the vector grows.
    pins.push_back(std::make_unique<PinDouble>(name + "." + pinName, direction));
    return *pins.back();
}

PropertySetDouble& FilterDouble::OfferPropertySet()
{
    if (!propertySet) {
        propertySet = std::make_unique<PropertySetDouble>(name + ":ks");
    }
    return *propertySet;
}

void FilterDouble::AnswerEnumPins(HRESULT result, bool withEnumerator)
{
    // The two are independent, so a success without an enumerator or a failure with one can be
    // played.
    enumPinsResult = result;
    enumPinsGivesEnumerator = withEnumerator;
}

void FilterDouble::ScriptPinEnumeration(const EnumerationScript& script)
{
    pinScript = script;
}

void FilterDouble::CollectReferences(ReferenceCounts& counts) const
{
    // Counts are keyed by name, so doubles that share a name overwrite each other's entry.
    counts[name] = References();
    if (propertySet) {
        propertySet->CollectReferences(counts);
    }
    for (const auto& pin : pins) {
        pin->CollectReferences(counts);
    }
    for (const auto& enumerator : enumerators) {
        counts[enumerator->Name()] = enumerator->References();
    }
}

HRESULT FilterDouble::QueryOther(REFIID iid, void** object)
{
    // ComObject::QueryInterface returns this answer without an AddRef of its own, so the reference
    // has to come from the property set.
    if (propertySet && IsEqualGUID(iid, IID_IKsPropertySet)) {
        return propertySet->QueryInterface(iid, object);
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE FilterDouble::EnumPins(IEnumPins** out)
{
    // Counted before the null check, so rejected calls count too.
    ++enumPinsCalls;
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    if (enumPinsGivesEnumerator) {
        std::vector<IPin*> items;
        for (const auto& pin : pins) {
            items.push_back(pin.get());
        }
        // Numbered from the size before insertion: the first is "<filter>.pins#1". Enumerators
        // stay here after their release, so a leaked reference still shows.
        enumerators.push_back(std::make_unique<PinEnumeratorDouble>(
            name + ".pins#" + std::to_string(enumerators.size() + 1), std::move(items), pinScript));
        *out = enumerators.back().get();
        (*out)->AddRef();
    }
    return enumPinsResult;
}

HRESULT STDMETHODCALLTYPE FilterDouble::QueryFilterInfo(FILTER_INFO* info)
{
    if (info == nullptr) {
        return E_POINTER;
    }
    // One element is kept for the terminator: with the usual 128, a 130-character name is cut to
    // 127.
    const std::size_t length = std::min(name.size(), sizeof(info->achName) / sizeof(info->achName[0]) - 1);
    for (std::size_t i = 0; i < length; ++i) {
        info->achName[i] = static_cast<WCHAR>(static_cast<unsigned char>(name[i]));
    }
    info->achName[length] = 0;
    info->pGraph = graph;
    // The caller must release this reference.
    if (graph != nullptr) {
        graph->AddRef();
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterDouble::JoinFilterGraph(IFilterGraph* joined, LPCWSTR)
{
    // Joining with null clears the graph.
    graph = joined;
    return S_OK;
}

// Streaming, clocks and vendor data are outside what the doubles model.
HRESULT STDMETHODCALLTYPE FilterDouble::GetClassID(CLSID*)
{
    return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE FilterDouble::Stop()
{
    return S_OK;
}
HRESULT STDMETHODCALLTYPE FilterDouble::Pause()
{
    return S_OK;
}
HRESULT STDMETHODCALLTYPE FilterDouble::Run(REFERENCE_TIME)
{
    return S_OK;
}
HRESULT STDMETHODCALLTYPE FilterDouble::GetState(DWORD, FILTER_STATE* state)
{
    if (state == nullptr) {
        return E_POINTER;
    }
    *state = State_Stopped;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE FilterDouble::SetSyncSource(IReferenceClock*)
{
    return S_OK;
}
HRESULT STDMETHODCALLTYPE FilterDouble::GetSyncSource(IReferenceClock** clock)
{
    if (clock == nullptr) {
        return E_POINTER;
    }
    *clock = nullptr;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE FilterDouble::FindPin(LPCWSTR, IPin** pin)
{
    if (pin != nullptr) {
        *pin = nullptr;
    }
    return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE FilterDouble::QueryVendorInfo(LPWSTR*)
{
    return E_NOTIMPL;
}

}  // namespace testsupport
