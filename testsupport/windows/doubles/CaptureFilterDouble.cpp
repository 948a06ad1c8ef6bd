#include "testsupport/windows/doubles/CaptureFilterDouble.h"

#include <cstring>
#include <memory>
#include <utility>

#include "testsupport/windows/doubles/KsIdentifiers.h"

namespace testsupport::windows {
namespace {

// The proxy's pin counts its references on its filter, as DirectShow pins
// do: whoever holds the pin holds the capture filter.
class CapturePinDouble : public FilterPinDouble {
public:
    CapturePinDouble(IBaseFilter& capture, EventLog& log, std::string pinName, CopyProtectionSupport support)
        : FilterPinDouble(capture, log, std::move(pinName), PINDIR_OUTPUT, support), filter(capture)
    {
    }
    // A pin reference counts on the filter, so a pin still held keeps the filter's count above 0
    // and its handler in place.
    ULONG STDMETHODCALLTYPE AddRef() override { return filter.AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return filter.Release(); }

private:
    IBaseFilter& filter;
};

}  // namespace

CaptureFilterDouble::CaptureFilterDouble(EventLog& log, const std::string& filterName,
                                         std::vector<DriverAnswer> answers)
    : CaptureFilterDouble(log, filterName, std::move(answers), Options{})
{
}

CaptureFilterDouble::CaptureFilterDouble(EventLog& log, const std::string& filterName,
                                         std::vector<DriverAnswer> answers, Options captureOptions)
    : LoggingFilterDouble(log, filterName),
      offersPropertySet(captureOptions.offersPropertySet),
      options(captureOptions),
      script(std::move(answers)),
      copyProtection(*Unknown(), log, filterName, captureOptions.ownSupport)
{
    AdoptPin(std::make_unique<CapturePinDouble>(*Filter(), log, Name() + ".Out", captureOptions.pinSupport));
}

// Covers a filter destroyed while it still has its handler; if Release has already dropped it,
// this does nothing.
CaptureFilterDouble::~CaptureFilterDouble()
{
    ReleaseHandler();
}

HRESULT CaptureFilterDouble::CreateHandler()
{
    HRESULT result = FindInterfaceHandler(DRIVER_STATE_SET, &registration);
    IUnknown* created = nullptr;
    if (SUCCEEDED(result)) {
        // Aggregation requires asking for IID_IUnknown: the result is the handler's own IUnknown,
        // which does not delegate to this filter. The mutex is not held here, since a handler that
        // queries this filter while being created would reach QueryOther and block on it.
        result = CoCreateInstance(registration.handlerClass, Unknown(), CLSCTX_INPROC_SERVER, IID_IUnknown,
                                  reinterpret_cast<void**>(&created));
    }
    // A success code without an object becomes a failure, so a null handler is never stored as a
    // success.
    if (SUCCEEDED(result) && created == nullptr) {
        result = E_UNEXPECTED;
    }
    if (SUCCEEDED(result)) {
        std::lock_guard<std::mutex> lock(handlerMutex);
        handler = created;
    }
    Log().Record(EventKind::HandlerCreated, Name(), result);
    return result;
}

void CaptureFilterDouble::ReleaseHandler()
{
    IUnknown* releasing = nullptr;
    {
        // Released outside the lock: the handler waits for its worker
        // thread, which may be asking this filter for an interface.
        std::lock_guard<std::mutex> lock(handlerMutex);
        // Taking the pointer out first means that queries arriving during the release find no
        // handler, and that a second or nested call returns at once.
        std::swap(releasing, handler);
    }
    if (releasing == nullptr) {
        return;
    }
    const Clock::time_point start = Clock::now();
    // The time covers this Release alone, including any wait inside it. The count it returns goes
    // into the log, where anything above 0 means that the handler's own IUnknown is still
    // referenced.
    const ULONG left = releasing->Release();
    const Clock::duration took = Clock::now() - start;
    {
        std::lock_guard<std::mutex> lock(handlerMutex);
        handlerReleaseDuration = took;
    }
    Log().Record(EventKind::HandlerReleased, Name(), S_OK, left);
}

// Gives at most one name, and the pin wins: if both pin and filter qualify, only the pin is
// listed. With the default options the pin is Absent and the filter Refusing, so the list is
// empty.
std::vector<std::string> CaptureFilterDouble::OwnReceivers() const
{
    if (options.pinSupport.Qualifies()) {
        return {Pins().front()->Name()};
    }
    if (offersPropertySet && options.ownSupport.Qualifies()) {
        return {Name()};
    }
    return {};
}

bool CaptureFilterDouble::HoldsHandler() const
{
    std::lock_guard<std::mutex> lock(handlerMutex);
    return handler != nullptr;
}

std::optional<Clock::duration> CaptureFilterDouble::HandlerReleaseDuration() const
{
    std::lock_guard<std::mutex> lock(handlerMutex);
    return handlerReleaseDuration;
}

HRESULT STDMETHODCALLTYPE CaptureFilterDouble::QueryInterface(REFIID iid, void** object)
{
    const HRESULT result = LoggingFilterDouble::QueryInterface(iid, object);
    // Only a successful IBaseFilter query can be held, and the hold comes after the base call so
    // that the caller already owns its reference while it waits.
    if (SUCCEEDED(result) && IsEqualGUID(iid, IID_IBaseFilter)) {
        filterQueryHold.Hold();
    }
    return result;
}

ULONG STDMETHODCALLTYPE CaptureFilterDouble::AddRef()
{
    return LoggingFilterDouble::AddRef();
}

ULONG STDMETHODCALLTYPE CaptureFilterDouble::Release()
{
    const ULONG left = LoggingFilterDouble::Release();
    // ReleaseHandler still uses this object after the count has reached 0, so the base Release
    // must not delete it. If the handler takes and drops a reference on the filter while going
    // away, this branch runs again and finds no handler left.
    if (left == 0) {
        ReleaseHandler();
    }
    return left;
}

HRESULT STDMETHODCALLTYPE CaptureFilterDouble::EnumPins(IEnumPins** enumerator)
{
    enumPinsHold.Hold();
    return LoggingFilterDouble::EnumPins(enumerator);
}

HRESULT CaptureFilterDouble::QueryOther(REFIID iid, void** object)
{
    if (IsEqualGUID(iid, IID_IKsPropertySet)) {
        // Without it the filter is no proxy; no handler answers in its place.
        *object = offersPropertySet ? static_cast<IKsPropertySet*>(this) : nullptr;
        if (*object == nullptr) {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    // The filter's own interfaces come before the handler's; when there is no handler, the base's
    // failure is returned unchanged.
    const HRESULT own = LoggingFilterDouble::QueryOther(iid, object);
    if (SUCCEEDED(own)) {
        return own;
    }
    std::lock_guard<std::mutex> lock(handlerMutex);
    if (handler == nullptr) {
        return own;
    }
    // The lock stays held through this call, so ReleaseHandler cannot take the pointer out and
    // release it midway.
    return handler->QueryInterface(iid, object);
}

HRESULT STDMETHODCALLTYPE CaptureFilterDouble::Get(REFGUID propertySetId, DWORD propertyId, LPVOID instanceData,
                                                   DWORD instanceLength, LPVOID data, DWORD dataLength, DWORD* returned)
{
    if (!IsEqualGUID(propertySetId, DRIVER_STATE_SET)) {
        return E_PROP_SET_UNSUPPORTED;
    }
    if (propertyId != DRIVER_STATE_PROPERTY) {
        return E_PROP_ID_UNSUPPORTED;
    }
    // The state word is read into a 4-byte buffer that also goes as the
    // request's instance data.
    if (data == nullptr || dataLength != sizeof(ULONG) || instanceData == nullptr || instanceLength != sizeof(ULONG)) {
        Log().Record(EventKind::MalformedRequest, Name(), E_INVALIDARG);
        return E_INVALIDARG;
    }
    readerThread.store(GetCurrentThreadId());
    const DriverAnswer answer = script.Next();
    if (SUCCEEDED(answer.result)) {
        std::memcpy(data, &answer.word, sizeof answer.word);
        if (returned != nullptr) {
            *returned = sizeof answer.word;
        }
    }
    Log().Record(EventKind::DriverRead, Name(), answer.result, answer.word);
    driverReadHold.Hold();
    return answer.result;
}

HRESULT STDMETHODCALLTYPE CaptureFilterDouble::QuerySupported(REFGUID propertySetId, DWORD propertyId, DWORD* support)
{
    if (IsEqualGUID(propertySetId, DRIVER_STATE_SET)) {
        if (support == nullptr) {
            return E_POINTER;
        }
        if (propertyId != DRIVER_STATE_PROPERTY) {
            return E_PROP_ID_UNSUPPORTED;
        }
        *support = KSPROPERTY_SUPPORT_GET;
        return S_OK;
    }
    // Any other set is left to the copy-protection property, which rejects those it does not know.
    return copyProtection.QuerySupported(propertySetId, propertyId, support);
}

HRESULT STDMETHODCALLTYPE CaptureFilterDouble::Set(REFGUID propertySetId, DWORD propertyId, LPVOID instanceData,
                                                   DWORD instanceLength, LPVOID data, DWORD dataLength)
{
    if (IsEqualGUID(propertySetId, DRIVER_STATE_SET)) {
        return E_PROP_ID_UNSUPPORTED;  // the driver's word is read-only
    }
    return copyProtection.Set(propertySetId, propertyId, instanceData, instanceLength, data, dataLength);
}

}  // namespace testsupport::windows
