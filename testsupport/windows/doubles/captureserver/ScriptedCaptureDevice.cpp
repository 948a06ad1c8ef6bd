/*
 * Plays a capture driver's filter whose behaviour comes from the property bag given to Load. Load
 * sets the scripted answers and the reported property sets, then creates the handlers, aggregated
 * into this filter; QueryOther then offers their interfaces as the filter's own, after those of
 * the base. Get and QuerySupported turn away the driver-state set unless Load read it as reported.
 * The mutex guards the reported sets and the handler list.
 */
#include "testsupport/windows/doubles/captureserver/ScriptedCaptureDevice.h"

#include <uuids.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "testsupport/windows/doubles/KsIdentifiers.h"
#include "testsupport/windows/doubles/ScriptedDeviceValues.h"
#include "testsupport/windows/doubles/captureserver/ConnectablePin.h"
#include "testsupport/windows/harness/RegisteredServers.h"

namespace testsupport::windows {
namespace {

// A text value of the moniker, or empty when it has none.
std::wstring ReadText(IPropertyBag& bag, const wchar_t* name)
{
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    std::wstring text;
    if (SUCCEEDED(bag.Read(name, &value, nullptr)) && value.vt == VT_BSTR && value.bstrVal != nullptr) {
        text = value.bstrVal;
    }
    // Frees the string the bag returned, now that it has been copied.
    VariantClear(&value);
    return text;
}

}  // namespace

ScriptedCaptureDevice::ScriptedCaptureDevice() : CaptureFilterDouble(ownLog, "Capture", {})
{
    // The pins a capture driver's filter names by category: the capture
    // graph builder looks for both when it renders the preview.
    AdoptPin(std::make_unique<ConnectablePin>(*Filter(), ownLog, Name() + ".Capture", PINDIR_OUTPUT,
                                              CopyProtectionSupport::Absent(), PIN_CATEGORY_CAPTURE));
    AdoptPin(std::make_unique<ConnectablePin>(*Filter(), ownLog, Name() + ".Preview", PINDIR_OUTPUT,
                                              CopyProtectionSupport::Absent(), PIN_CATEGORY_PREVIEW));
}

// IPersistPropertyBag and the filter base each bring IUnknown's methods; overriding them here
// gives both the same identity and count.
HRESULT STDMETHODCALLTYPE ScriptedCaptureDevice::QueryInterface(REFIID iid, void** object)
{
    return CaptureFilterDouble::QueryInterface(iid, object);
}

ULONG STDMETHODCALLTYPE ScriptedCaptureDevice::AddRef()
{
    return CaptureFilterDouble::AddRef();
}

ULONG STDMETHODCALLTYPE ScriptedCaptureDevice::Release()
{
    const ULONG left = CaptureFilterDouble::Release();
    // A handler's worker may take and give back a reference while the
    // handlers are let go: only the first fall to zero destroys.
    if (left == 0 && !destroying.exchange(true)) {
        // The handlers have this filter as their outer object, so they go while it is still whole.
        // If a worker moves the count from 0 to 1 and back meanwhile, its fall finds destroying
        // already true and skips this block.
        ReleaseHandlers();
        delete this;
    }
    return left;
}

HRESULT ScriptedCaptureDevice::QueryOther(REFIID iid, void** object)
{
    if (IsEqualGUID(iid, IID_IPersistPropertyBag)) {
        *object = static_cast<IPersistPropertyBag*>(this);
        AddRef();
        return S_OK;
    }
    const HRESULT own = CaptureFilterDouble::QueryOther(iid, object);
    if (SUCCEEDED(own)) {
        return own;
    }
    // Handlers are asked in the order Load created them, and the first to succeed wins. The mutex
    // is held across their QueryInterface and is not recursive, so a handler must not, inside that
    // call, ask this filter for an interface that leads back here.
    std::lock_guard<std::mutex> lock(mutex);
    for (IUnknown* aggregated : handlers) {
        if (SUCCEEDED(aggregated->QueryInterface(iid, object))) {
            return S_OK;
        }
    }
    return own;
}

HRESULT STDMETHODCALLTYPE ScriptedCaptureDevice::GetClassID(CLSID* classId)
{
    if (classId == nullptr) {
        return E_POINTER;
    }
    *classId = CLSID_ScriptedCaptureDevice;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE ScriptedCaptureDevice::InitNew()
{
    return S_OK;
}

HRESULT STDMETHODCALLTYPE ScriptedCaptureDevice::Load(IPropertyBag* bag, IErrorLog*)
{
    if (bag == nullptr) {
        return E_POINTER;
    }
    ReplaceScript(DriverAnswersFrom(ReadText(*bag, DRIVER_ANSWERS_VALUE)));
    const std::vector<GUID> sets = PropertySetsFrom(ReadText(*bag, PROPERTY_SETS_VALUE));
    {
        // Stored before the handlers are created, so one that queries the driver-state set while
        // starting already gets the reported answer.
        std::lock_guard<std::mutex> lock(mutex);
        reportedSets = sets;
    }
    // As the proxy: a set without a usable handler entry just gets none, and
    // the device opens all the same.
    for (const GUID& set : sets) {
        InterfaceHandlerEntry entry{};
        IUnknown* created = nullptr;
        // COM requires IID_IUnknown when an outer object is given. No lock is held, since a
        // starting handler may query this filter. With three sets, one of them unregistered, and
        // the other two created, two handlers are kept and Load returns S_OK.
        if (FAILED(FindInterfaceHandler(set, &entry)) ||
            FAILED(CoCreateInstance(entry.handlerClass, Unknown(), CLSCTX_INPROC_SERVER, IID_IUnknown,
                                    reinterpret_cast<void**>(&created))) ||
            created == nullptr) {
            continue;
        }
        std::lock_guard<std::mutex> lock(mutex);
        handlers.push_back(created);
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE ScriptedCaptureDevice::Save(IPropertyBag*, BOOL, BOOL)
{
    return E_NOTIMPL;
}

bool ScriptedCaptureDevice::Reports(REFGUID setId) const
{
    std::lock_guard<std::mutex> lock(mutex);
    return std::any_of(reportedSets.begin(), reportedSets.end(),
                       [&setId](const GUID& set) { return IsEqualGUID(set, setId) != 0; });
}

HRESULT STDMETHODCALLTYPE ScriptedCaptureDevice::Get(REFGUID setId, DWORD propertyId, LPVOID instanceData,
                                                     DWORD instanceLength, LPVOID data, DWORD dataLength,
                                                     DWORD* returned)
{
    // Only this set depends on what was reported; others go straight to the base class.
    if (IsEqualGUID(setId, DRIVER_STATE_SET) && !Reports(DRIVER_STATE_SET)) {
        return E_PROP_SET_UNSUPPORTED;
    }
    return CaptureFilterDouble::Get(setId, propertyId, instanceData, instanceLength, data, dataLength, returned);
}

HRESULT STDMETHODCALLTYPE ScriptedCaptureDevice::QuerySupported(REFGUID setId, DWORD propertyId, DWORD* support)
{
    if (IsEqualGUID(setId, DRIVER_STATE_SET) && !Reports(DRIVER_STATE_SET)) {
        return E_PROP_SET_UNSUPPORTED;
    }
    return CaptureFilterDouble::QuerySupported(setId, propertyId, support);
}

void ScriptedCaptureDevice::ReleaseHandlers()
{
    std::vector<IUnknown*> releasing;
    {
        // Released outside the lock: a handler waits for its worker, which
        // may be asking this filter for an interface.
        std::lock_guard<std::mutex> lock(mutex);
        // Leaves the list empty, so a QueryOther during the releases finds no handler that is
        // going away.
        std::swap(releasing, handlers);
    }
    for (IUnknown* aggregated : releasing) {
        aggregated->Release();
    }
}

}  // namespace testsupport::windows
