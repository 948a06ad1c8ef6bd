/*
 * Plays a DirectShow pin that is never connected. Its direction and owner are fixed at
 * construction, QueryId follows what the test sets, and an offered property set is reached through
 * QueryOther. Connection, media and streaming calls give constant answers. Nothing is locked, so
 * setup belongs before another thread uses the pin.
 */
#include "testsupport/doubles/PinDouble.h"

#include <algorithm>

#include "testsupport/WideName.h"

namespace testsupport {

// The id is cut from the member `name`, as the parameter has been moved from by then; `name` must
// therefore stay declared before pinId. The id is what follows the last dot: "tv.in" gives "in",
// and a name without a dot is used whole.
PinDouble::PinDouble(std::string pinName, PIN_DIRECTION pinDirection, IBaseFilter* owningFilter)
    : name(std::move(pinName)),
      direction(pinDirection),
      owner(owningFilter),
      pinId(name.substr(name.find_last_of('.') == std::string::npos ? 0 : name.find_last_of('.') + 1))
{
    LogCallsAs(name);
}

void PinDouble::AnswerQueryId(std::string id)
{
    pinId = std::move(id);
    // Ends an earlier FailQueryId, so that the new id is really given.
    queryIdResult = S_OK;
}

void PinDouble::FailQueryId(HRESULT failure)
{
    // QueryId tests this with FAILED, so a success code here still yields the id and S_OK.
    queryIdResult = failure;
}

PropertySetDouble& PinDouble::OfferPropertySet()
{
    if (!propertySet) {
        propertySet = std::make_unique<PropertySetDouble>(name + ":ks");
    }
    return *propertySet;
}

void PinDouble::CollectReferences(ReferenceCounts& counts) const
{
    counts[name] = References();
    if (propertySet) {
        propertySet->CollectReferences(counts);
    }
}

HRESULT PinDouble::QueryOther(REFIID iid, void** object)
{
    if (propertySet && IsEqualGUID(iid, IID_IKsPropertySet)) {
        return propertySet->QueryInterface(iid, object);
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE PinDouble::QueryDirection(PIN_DIRECTION* pinDirection)
{
    if (pinDirection == nullptr) {
        return E_POINTER;
    }
    *pinDirection = direction;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PinDouble::QueryPinInfo(PIN_INFO* info)
{
    Record("QueryPinInfo");
    if (info == nullptr) {
        return E_POINTER;
    }
    // The reference taken below belongs to the caller, who must release pFilter. A pin without an
    // owner gives null.
    info->pFilter = owner;
    if (owner != nullptr) {
        owner->AddRef();
    }
    info->dir = direction;
    // This is the full name, filter part included, unlike the short id that QueryId gives at
    // first.
    CopyWideName(name, info->achName);
    return S_OK;
}

// A graph asks every pin of a filter it removes whether it is connected.
HRESULT STDMETHODCALLTYPE PinDouble::ConnectedTo(IPin** pin)
{
    if (pin == nullptr) {
        return E_POINTER;
    }
    *pin = nullptr;
    return VFW_E_NOT_CONNECTED;
}
HRESULT STDMETHODCALLTYPE PinDouble::ConnectionMediaType(AM_MEDIA_TYPE*)
{
    return VFW_E_NOT_CONNECTED;
}

// Media and connections are outside what the doubles model.
HRESULT STDMETHODCALLTYPE PinDouble::Connect(IPin*, const AM_MEDIA_TYPE*)
{
    return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE PinDouble::ReceiveConnection(IPin*, const AM_MEDIA_TYPE*)
{
    return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE PinDouble::Disconnect()
{
    // S_FALSE is the success code for a pin that was not connected.
    return S_FALSE;
}
HRESULT STDMETHODCALLTYPE PinDouble::QueryId(LPWSTR* id)
{
    Record("QueryId");
    if (id == nullptr) {
        return E_POINTER;
    }
    *id = nullptr;
    if (FAILED(queryIdResult)) {
        return queryIdResult;
    }
    const WideString wide = WideFromAscii(pinId);
    // One more character for the terminator: the id "in" takes 3 WCHARs, 6 bytes.
    auto* text = static_cast<LPWSTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(WCHAR)));
    if (text == nullptr) {
        return E_OUTOFMEMORY;
    }
    std::copy_n(wide.c_str(), wide.size() + 1, text);
    *id = text;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE PinDouble::QueryAccept(const AM_MEDIA_TYPE*)
{
    // S_FALSE turns the media type down, yet passes SUCCEEDED, so callers have to compare with
    // S_OK.
    return S_FALSE;
}
HRESULT STDMETHODCALLTYPE PinDouble::EnumMediaTypes(IEnumMediaTypes**)
{
    return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE PinDouble::QueryInternalConnections(IPin**, ULONG*)
{
    return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE PinDouble::EndOfStream()
{
    return S_OK;
}
HRESULT STDMETHODCALLTYPE PinDouble::BeginFlush()
{
    return S_OK;
}
HRESULT STDMETHODCALLTYPE PinDouble::EndFlush()
{
    return S_OK;
}
HRESULT STDMETHODCALLTYPE PinDouble::NewSegment(REFERENCE_TIME, REFERENCE_TIME, double)
{
    return S_OK;
}

}  // namespace testsupport
