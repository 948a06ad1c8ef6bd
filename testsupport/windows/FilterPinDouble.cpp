/*
 * Implements a pin that is permanently unconnected: connecting fails, media questions are
 * declined, and streaming calls succeed without effect. Only the property calls do real work, and
 * they go to the CopyProtectionProperty member, which checks, logs and answers them.
 * QueryInterface decides beforehand whether a client can see that interface at all.
 */
#include "testsupport/windows/FilterPinDouble.h"

#include <utility>

#include "testsupport/windows/WideName.h"

namespace testsupport::windows {

FilterPinDouble::FilterPinDouble(IBaseFilter& filter, EventLog& log, std::string name, PIN_DIRECTION pinDirection,
                                 CopyProtectionSupport support)
    : owner(filter), direction(pinDirection), property(log, std::move(name), support)
{
}

HRESULT STDMETHODCALLTYPE FilterPinDouble::QueryInterface(REFIID iid, void** object)
{
    // The class always derives from IKsPropertySet, so a part without it must be refused before
    // the base query looks. A null object pointer is left to the base.
    if (object != nullptr && !property.Offered() && IsEqualGUID(iid, IID_IKsPropertySet)) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    return ComObject::QueryInterface(iid, object);
}

HRESULT STDMETHODCALLTYPE FilterPinDouble::Connect(IPin*, const AM_MEDIA_TYPE*)
{
    return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE FilterPinDouble::ReceiveConnection(IPin*, const AM_MEDIA_TYPE*)
{
    return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE FilterPinDouble::Disconnect()
{
    // A success code that says there was nothing to disconnect, so a graph removing the filter
    // does not see an error.
    return S_FALSE;
}

HRESULT STDMETHODCALLTYPE FilterPinDouble::ConnectedTo(IPin** pin)
{
    if (pin == nullptr) {
        return E_POINTER;
    }
    *pin = nullptr;
    // The output is cleared first, so a caller that ignores the result finds no peer pin.
    return VFW_E_NOT_CONNECTED;
}

HRESULT STDMETHODCALLTYPE FilterPinDouble::ConnectionMediaType(AM_MEDIA_TYPE*)
{
    return VFW_E_NOT_CONNECTED;
}

HRESULT STDMETHODCALLTYPE FilterPinDouble::QueryPinInfo(PIN_INFO* info)
{
    if (info == nullptr) {
        return E_POINTER;
    }
    info->pFilter = &owner;
    // PIN_INFO hands over a counted filter pointer: the caller must release pFilter, and without
    // this AddRef that release would take away somebody else's reference.
    owner.AddRef();
    info->dir = direction;
    CopyWideName(Name(), info->achName);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterPinDouble::QueryDirection(PIN_DIRECTION* pinDirection)
{
    if (pinDirection == nullptr) {
        return E_POINTER;
    }
    *pinDirection = direction;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterPinDouble::QueryId(LPWSTR*)
{
    // Fails without allocating, so the caller has no string to free.
    return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE FilterPinDouble::QueryAccept(const AM_MEDIA_TYPE*)
{
    // S_FALSE is the answer for a media type that is not accepted; it still passes SUCCEEDED.
    return S_FALSE;
}
HRESULT STDMETHODCALLTYPE FilterPinDouble::EnumMediaTypes(IEnumMediaTypes**)
{
    return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE FilterPinDouble::QueryInternalConnections(IPin**, ULONG*)
{
    return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE FilterPinDouble::EndOfStream()
{
    // The streaming calls from here to NewSegment keep no state, so they may come in any order.
    return S_OK;
}
HRESULT STDMETHODCALLTYPE FilterPinDouble::BeginFlush()
{
    return S_OK;
}
HRESULT STDMETHODCALLTYPE FilterPinDouble::EndFlush()
{
    return S_OK;
}
HRESULT STDMETHODCALLTYPE FilterPinDouble::NewSegment(REFERENCE_TIME, REFERENCE_TIME, double)
{
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterPinDouble::Set(REFGUID propertySet, DWORD propertyId, LPVOID instanceData,
                                               DWORD instanceLength, LPVOID data, DWORD dataLength)
{
    return property.Set(propertySet, propertyId, instanceData, instanceLength, data, dataLength);
}

HRESULT STDMETHODCALLTYPE FilterPinDouble::Get(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD, DWORD*)
{
    // Refuses every request without looking at it and logs nothing.
    return E_PROP_SET_UNSUPPORTED;
}

HRESULT STDMETHODCALLTYPE FilterPinDouble::QuerySupported(REFGUID propertySet, DWORD propertyId, DWORD* support)
{
    return property.QuerySupported(propertySet, propertyId, support);
}

}  // namespace testsupport::windows
