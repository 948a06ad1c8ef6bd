/*
 * Connects pins over one fixed video type and lets a pin answer for its category. Connect on an
 * output pin offers the type to the other pin's ReceiveConnection; once that accepts, two such
 * pins hold counted pointers to each other in connected, which the mutex guards. Disconnect clears
 * one end, so it has to be called on both. Pin references count on the owning filter, so a
 * connection keeps both filters alive until it is undone.
 */
#include "testsupport/windows/doubles/captureserver/ConnectablePin.h"

#include <cstring>
#include <new>
#include <utility>

#include <uuids.h>

namespace testsupport::windows {
namespace {

// Value-initialised, so cbFormat, pbFormat and pUnk stay zero: the struct owns nothing, and plain
// assignment makes a complete copy.
AM_MEDIA_TYPE VideoType()
{
    AM_MEDIA_TYPE type{};
    type.majortype = MEDIATYPE_Video;
    type.subtype = SCRIPTED_VIDEO_SUBTYPE;
    type.bFixedSizeSamples = TRUE;
    type.lSampleSize = 1;
    type.formattype = GUID_NULL;
    return type;
}

// The one media type, handed out in task memory as the caller frees it.
class MediaTypeEnumerator final : public IEnumMediaTypes {
public:
    explicit MediaTypeEnumerator(ULONG position) : next(position) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr) {
            return E_POINTER;
        }
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IEnumMediaTypes)) {
            *object = static_cast<IEnumMediaTypes*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references)); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const LONG left = InterlockedDecrement(&references);
        if (left == 0) {
            delete this;
        }
        return static_cast<ULONG>(left);
    }

    // Position 0 is the type and 1 is the end. From a fresh enumerator Next(2) writes one pointer,
    // reports 1 fetched and returns S_FALSE; a further Next(1) writes none and returns S_FALSE
    // too. A failed allocation also ends in a short count.
    HRESULT STDMETHODCALLTYPE Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override
    {
        if (types == nullptr) {
            return E_POINTER;
        }
        ULONG given = 0;
        while (given < count && next < 1) {
            auto* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
            if (type == nullptr) {
                break;
            }
            *type = VideoType();
            types[given++] = type;
            ++next;
        }
        if (fetched != nullptr) {
            *fetched = given;
        }
        return given == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override
    {
        // From position 0, Skip(1) reaches the end and returns S_OK, while Skip(2) leaves 2 and
        // returns S_FALSE; Next gives nothing after either.
        next += count;
        return next <= 1 ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override
    {
        next = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes** copy) override
    {
        if (copy == nullptr) {
            return E_POINTER;
        }
        *copy = new (std::nothrow) MediaTypeEnumerator(next);
        if (*copy == nullptr) {
            return E_OUTOFMEMORY;
        }
        (*copy)->AddRef();
        return S_OK;
    }

private:
    ~MediaTypeEnumerator() = default;

    // Starts at zero, so whoever creates an enumerator must call AddRef before handing it out, as
    // EnumMediaTypes and Clone do.
    volatile LONG references = 0;
    ULONG next;
};

}  // namespace

ConnectablePin::ConnectablePin(IBaseFilter& owningFilter, EventLog& log, std::string pinName,
                               PIN_DIRECTION pinDirection, CopyProtectionSupport support,
                               std::optional<GUID> pinCategory)
    : FilterPinDouble(owningFilter, log, std::move(pinName), pinDirection, support), filter(owningFilter)
{
    // Built in place with a reference to this pin. Without a category it stays empty, and
    // QueryOther leaves IKsPropertySet to the base class.
    if (pinCategory) {
        category.emplace(*this, *pinCategory);
    }
}

ConnectablePin::~ConnectablePin()
{
    if (connected != nullptr) {
        connected->Release();
    }
}

bool ConnectablePin::Matches(const AM_MEDIA_TYPE* mediaType)
{
    return mediaType != nullptr && IsEqualGUID(mediaType->majortype, MEDIATYPE_Video) &&
           IsEqualGUID(mediaType->subtype, SCRIPTED_VIDEO_SUBTYPE);
}

HRESULT ConnectablePin::QueryOther(REFIID iid, void** object)
{
    // The property set is a member object, yet its IUnknown methods go to the pin, so callers see
    // one COM object and the reference taken here is the filter's.
    if (category && IsEqualGUID(iid, IID_IKsPropertySet)) {
        *object = static_cast<IKsPropertySet*>(&*category);
        AddRef();
        return S_OK;
    }
    return FilterPinDouble::QueryOther(iid, object);
}

HRESULT STDMETHODCALLTYPE ConnectablePin::Connect(IPin* receivePin, const AM_MEDIA_TYPE* mediaType)
{
    if (receivePin == nullptr) {
        return E_POINTER;
    }
    // Starts as the wrong direction, so a QueryDirection that fails without writing it leads to
    // refusal.
    PIN_DIRECTION ownDirection = PINDIR_INPUT;
    QueryDirection(&ownDirection);
    if (ownDirection != PINDIR_OUTPUT) {
        return E_UNEXPECTED;
    }
    // A null type or a GUID_NULL major type leaves the choice to this pin. A video type with a
    // GUID_NULL subtype is refused, since Matches compares both.
    if (mediaType != nullptr && !IsEqualGUID(mediaType->majortype, GUID_NULL) && !Matches(mediaType)) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (connected != nullptr) {
            return VFW_E_ALREADY_CONNECTED;
        }
    }
    const AM_MEDIA_TYPE type = VideoType();
    // Called without the lock, as it runs the other pin's code, which may call back into this one.
    const HRESULT result = receivePin->ReceiveConnection(this, &type);
    if (FAILED(result)) {
        // With one type to offer, a refusal leaves nothing else to try, so the receiver's own code
        // is replaced.
        return VFW_E_NO_ACCEPTABLE_TYPES;
    }
    receivePin->AddRef();
    std::lock_guard<std::mutex> lock(mutex);
    connected = receivePin;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE ConnectablePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mediaType)
{
    if (connector == nullptr || mediaType == nullptr) {
        return E_POINTER;
    }
    PIN_DIRECTION ownDirection = PINDIR_OUTPUT;
    QueryDirection(&ownDirection);
    if (ownDirection != PINDIR_INPUT) {
        return E_UNEXPECTED;
    }
    // No wildcard here, unlike in Connect: the offer must name both the major type and the
    // subtype.
    if (!Matches(mediaType)) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    std::lock_guard<std::mutex> lock(mutex);
    if (connected != nullptr) {
        return VFW_E_ALREADY_CONNECTED;
    }
    connector->AddRef();
    connected = connector;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE ConnectablePin::Disconnect()
{
    IPin* released = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Taken out under the lock but released after it, because the release may destroy the
        // other pin's filter. A second call finds null and returns S_FALSE.
        std::swap(released, connected);
    }
    if (released == nullptr) {
        return S_FALSE;
    }
    released->Release();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE ConnectablePin::ConnectedTo(IPin** pin)
{
    if (pin == nullptr) {
        return E_POINTER;
    }
    // The reference is added under the lock, so a Disconnect on another thread cannot release the
    // pin between the read and the AddRef.
    std::lock_guard<std::mutex> lock(mutex);
    *pin = connected;
    if (connected == nullptr) {
        return VFW_E_NOT_CONNECTED;
    }
    connected->AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE ConnectablePin::ConnectionMediaType(AM_MEDIA_TYPE* mediaType)
{
    if (mediaType == nullptr) {
        return E_POINTER;
    }
    std::lock_guard<std::mutex> lock(mutex);
    if (connected == nullptr) {
        *mediaType = AM_MEDIA_TYPE{};
        return VFW_E_NOT_CONNECTED;
    }
    *mediaType = VideoType();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE ConnectablePin::QueryAccept(const AM_MEDIA_TYPE* mediaType)
{
    return Matches(mediaType) ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE ConnectablePin::EnumMediaTypes(IEnumMediaTypes** mediaTypes)
{
    if (mediaTypes == nullptr) {
        return E_POINTER;
    }
    *mediaTypes = new (std::nothrow) MediaTypeEnumerator(0);
    if (*mediaTypes == nullptr) {
        return E_OUTOFMEMORY;
    }
    (*mediaTypes)->AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE ConnectablePin::CategoryProperty::Get(REFGUID propertySet, DWORD propertyId, LPVOID, DWORD,
                                                                LPVOID data, DWORD dataLength, DWORD* returned)
{
    if (!IsEqualGUID(propertySet, AMPROPSETID_Pin)) {
        return E_PROP_SET_UNSUPPORTED;
    }
    if (propertyId != AMPROPERTY_PIN_CATEGORY) {
        return E_PROP_ID_UNSUPPORTED;
    }
    // A longer buffer is accepted; 16 bytes are written and reported whatever its length.
    if (data == nullptr || dataLength < sizeof(GUID)) {
        return E_UNEXPECTED;
    }
    std::memcpy(data, &pinCategory, sizeof(GUID));
    if (returned != nullptr) {
        *returned = sizeof(GUID);
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE ConnectablePin::CategoryProperty::QuerySupported(REFGUID propertySet, DWORD propertyId,
                                                                           DWORD* support)
{
    if (!IsEqualGUID(propertySet, AMPROPSETID_Pin)) {
        return E_PROP_SET_UNSUPPORTED;
    }
    if (propertyId != AMPROPERTY_PIN_CATEGORY) {
        return E_PROP_ID_UNSUPPORTED;
    }
    if (support != nullptr) {
        *support = KSPROPERTY_SUPPORT_GET;
    }
    return S_OK;
}

}  // namespace testsupport::windows
