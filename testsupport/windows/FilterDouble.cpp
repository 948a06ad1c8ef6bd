#include "testsupport/windows/FilterDouble.h"

#include <utility>

#include "testsupport/windows/PinEnumeratorDouble.h"
#include "testsupport/windows/WideName.h"

namespace testsupport::windows {

FilterDouble::FilterDouble(EventLog& log, std::string name, bool offersKsPropertySet)
    : eventLog(log), filterName(std::move(name)), offersPropertySet(offersKsPropertySet)
{
}

FilterDouble::~FilterDouble() = default;

FilterPinDouble& FilterDouble::AddPin(const std::string& pinName, PIN_DIRECTION direction,
                                      CopyProtectionSupport support)
{
    pins.push_back(std::make_unique<FilterPinDouble>(*this, eventLog, filterName + "." + pinName, direction, support));
    return *pins.back();
}

long FilterDouble::EnumeratorReferences() const
{
    std::lock_guard<std::mutex> lock(mutex);
    long references = 0;
    for (const auto& enumerator : enumerators) {
        references += enumerator->References();
    }
    return references;
}

HRESULT STDMETHODCALLTYPE FilterDouble::QueryInterface(REFIID iid, void** object)
{
    if (object != nullptr && !offersPropertySet && IsEqualGUID(iid, IID_IKsPropertySet)) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    return ComObject::QueryInterface(iid, object);
}

HRESULT FilterDouble::QueryOther(REFIID iid, void** object)
{
    if (IsEqualGUID(iid, IID_IPersist) || IsEqualGUID(iid, IID_IMediaFilter)) {
        *object = static_cast<IBaseFilter*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE FilterDouble::GetClassID(CLSID* classId)
{
    if (classId == nullptr) {
        return E_POINTER;
    }
    *classId = GUID_NULL;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterDouble::Stop()
{
    std::lock_guard<std::mutex> lock(mutex);
    state = State_Stopped;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterDouble::Pause()
{
    std::lock_guard<std::mutex> lock(mutex);
    state = State_Paused;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterDouble::Run(REFERENCE_TIME)
{
    std::lock_guard<std::mutex> lock(mutex);
    state = State_Running;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterDouble::GetState(DWORD, FILTER_STATE* current)
{
    if (current == nullptr) {
        return E_POINTER;
    }
    std::lock_guard<std::mutex> lock(mutex);
    *current = state;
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

HRESULT STDMETHODCALLTYPE FilterDouble::EnumPins(IEnumPins** enumerator)
{
    if (enumerator == nullptr) {
        return E_POINTER;
    }
    std::vector<IPin*> pinsInOrder;
    for (const auto& pin : pins) {
        pinsInOrder.push_back(pin.get());
    }
    std::lock_guard<std::mutex> lock(mutex);
    enumerators.push_back(std::make_unique<PinEnumeratorDouble>(std::move(pinsInOrder)));
    *enumerator = enumerators.back().get();
    (*enumerator)->AddRef();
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

HRESULT STDMETHODCALLTYPE FilterDouble::QueryFilterInfo(FILTER_INFO* info)
{
    if (info == nullptr) {
        return E_POINTER;
    }
    CopyWideName(filterName, info->achName);
    std::lock_guard<std::mutex> lock(mutex);
    info->pGraph = graph;
    if (graph != nullptr) {
        graph->AddRef();
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterDouble::JoinFilterGraph(IFilterGraph* newGraph, LPCWSTR)
{
    std::lock_guard<std::mutex> lock(mutex);
    graph = newGraph;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterDouble::QueryVendorInfo(LPWSTR* vendorInfo)
{
    if (vendorInfo == nullptr) {
        return E_POINTER;
    }
    *vendorInfo = nullptr;
    return E_NOTIMPL;
}

}  // namespace testsupport::windows
