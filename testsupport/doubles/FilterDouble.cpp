/*
 * Plays a DirectShow filter whose pins, property set and enumeration answers are set up by a test.
 * Each EnumPins call that gives an enumerator copies the current pin list and script into a new
 * enumerator double. The filter owns these doubles and keeps them, so their references can be
 * counted long after the walk. The mutex guards the graph pointer, the state, the scripted results
 * and the enumerators.
 */
#include "testsupport/doubles/FilterDouble.h"

#include "testsupport/WideName.h"

namespace testsupport {

FilterDouble::FilterDouble(std::string filterName) : name(std::move(filterName))
{
    LogCallsAs(name);
}

PinDouble& FilterDouble::AddPin(const std::string& pinName, PIN_DIRECTION direction)
{
    return AdoptPin(std::make_unique<PinDouble>(name + "." + pinName, direction, this));
}

void FilterDouble::LetGoOfPin(const PinDouble& pin)
{
    std::lock_guard<std::mutex> guard(mutex);
    for (auto place = pins.begin(); place != pins.end(); ++place) {
        // Pins are matched by address, so a pin this filter does not list changes nothing.
        if (place->get() == &pin) {
            if (PropertySetDouble* pinPropertySet = pin.PropertySet()) {
                pinPropertySet->LiveOnlyWhileReferenced();
            }
            // Moving the unique_ptr leaves the pin itself at its address, so `pin` and pointers
            // held elsewhere stay valid.
            pinsLetGo.push_back(std::move(*place));
            pins.erase(place);
            // The erase has invalidated `place`, so the loop must end here.
            return;
        }
    }
}

PropertySetDouble& FilterDouble::OfferPropertySet()
{
    // Created once: later calls return the same double, with its settings and recorded calls
    // intact.
    if (!propertySet) {
        propertySet = std::make_unique<PropertySetDouble>(name + ":ks");
    }
    return *propertySet;
}

// The two settings are independent: a failure may still come with an enumerator, which the caller
// then has to release, and S_OK may come with none.
void FilterDouble::AnswerEnumPins(HRESULT result, bool withEnumerator)
{
    std::lock_guard<std::mutex> guard(mutex);
    enumPinsResult = result;
    enumPinsGivesEnumerator = withEnumerator;
}

void FilterDouble::ScriptPinEnumeration(const EnumerationScript& script)
{
    std::lock_guard<std::mutex> guard(mutex);
    pinScript = script;
}

void FilterDouble::AnswerQueryFilterInfo(HRESULT failure)
{
    std::lock_guard<std::mutex> guard(mutex);
    queryFilterInfoResult = failure;
}

IFilterGraph* FilterDouble::Graph() const
{
    std::lock_guard<std::mutex> guard(mutex);
    return graph;
}

int FilterDouble::EnumPinsCalls() const
{
    std::lock_guard<std::mutex> guard(mutex);
    return enumPinsCalls;
}

long FilterDouble::EnumeratorReferences() const
{
    std::lock_guard<std::mutex> guard(mutex);
    long references = 0;
    // Covers the enumerators of all earlier EnumPins calls, since none is taken off the list.
    for (const auto& enumerator : enumerators) {
        references += enumerator->References();
    }
    return references;
}

void FilterDouble::CollectReferences(ReferenceCounts& counts) const
{
    counts[name] = References();
    if (propertySet) {
        propertySet->CollectReferences(counts);
    }
    // Pins let go are in another list and no longer report here.
    for (const auto& pin : pins) {
        pin->CollectReferences(counts);
    }
    std::lock_guard<std::mutex> guard(mutex);
    for (const auto& enumerator : enumerators) {
        counts[enumerator->Name()] = enumerator->References();
    }
}

HRESULT FilterDouble::QueryOther(REFIID iid, void** object)
{
    // The property set answers for itself, as it keeps a reference count of its own.
    if (propertySet && IsEqualGUID(iid, IID_IKsPropertySet)) {
        return propertySet->QueryInterface(iid, object);
    }
    if (!refuseAllQueries.load() && (IsEqualGUID(iid, IID_IPersist) || IsEqualGUID(iid, IID_IMediaFilter))) {
        *object = static_cast<IBaseFilter*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE FilterDouble::EnumPins(IEnumPins** out)
{
    Record("EnumPins");
    std::lock_guard<std::mutex> guard(mutex);
    // Counted before the null check, so a call with a null pointer counts too.
    ++enumPinsCalls;
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    if (enumPinsGivesEnumerator) {
        // The list holds plain pointers fixed at this moment. A pin let go later is still served
        // by this enumerator, and stays valid because the filter keeps the double.
        std::vector<IPin*> items;
        for (const auto& pin : pins) {
            items.push_back(pin.get());
        }
        // The number comes from the size before the insertion: a filter named "tv" gives
        // "tv.pins#1", then "tv.pins#2".
        enumerators.push_back(std::make_unique<PinEnumeratorDouble>(
            name + ".pins#" + std::to_string(enumerators.size() + 1), std::move(items), pinScript));
        *out = enumerators.back().get();
        (*out)->AddRef();
    }
    return enumPinsResult;
}

HRESULT STDMETHODCALLTYPE FilterDouble::QueryFilterInfo(FILTER_INFO* info)
{
    Record("QueryFilterInfo");
    if (info == nullptr) {
        return E_POINTER;
    }
    std::lock_guard<std::mutex> guard(mutex);
    // A scripted failure returns before `info` is written, so the caller's structure keeps its old
    // contents.
    if (FAILED(queryFilterInfoResult)) {
        return queryFilterInfoResult;
    }
    CopyWideName(name, info->achName);
    info->pGraph = graph;
    if (graph != nullptr) {
        graph->AddRef();
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterDouble::JoinFilterGraph(IFilterGraph* joined, LPCWSTR)
{
    std::lock_guard<std::mutex> guard(mutex);
    // Null when the filter leaves its graph; QueryFilterInfo then gives a null graph.
    graph = joined;
    return S_OK;
}

// A real graph drives the state; streaming, clocks and vendor data are
// outside what the doubles model.
HRESULT STDMETHODCALLTYPE FilterDouble::GetClassID(CLSID* classId)
{
    if (classId == nullptr) {
        return E_POINTER;
    }
    *classId = CLSID{};
    return S_OK;
}
HRESULT STDMETHODCALLTYPE FilterDouble::Stop()
{
    std::lock_guard<std::mutex> guard(mutex);
    state = State_Stopped;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE FilterDouble::Pause()
{
    std::lock_guard<std::mutex> guard(mutex);
    state = State_Paused;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE FilterDouble::Run(REFERENCE_TIME)
{
    std::lock_guard<std::mutex> guard(mutex);
    state = State_Running;
    return S_OK;
}
// The timeout is ignored: a state change takes effect at once, so there is no transition to wait
// for.
HRESULT STDMETHODCALLTYPE FilterDouble::GetState(DWORD, FILTER_STATE* current)
{
    if (current == nullptr) {
        return E_POINTER;
    }
    std::lock_guard<std::mutex> guard(mutex);
    *current = state;
    return S_OK;
}
// The clock is accepted but not stored, so GetSyncSource answers null whatever was set.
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
    if (pin == nullptr) {
        return E_POINTER;
    }
    *pin = nullptr;
    return VFW_E_NOT_FOUND;
}
HRESULT STDMETHODCALLTYPE FilterDouble::QueryVendorInfo(LPWSTR* vendorInfo)
{
    if (vendorInfo == nullptr) {
        return E_POINTER;
    }
    *vendorInfo = nullptr;
    return E_NOTIMPL;
}

}  // namespace testsupport
