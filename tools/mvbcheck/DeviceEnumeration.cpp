/*
 * Walks the system's video input category and appends a name and a moniker for each device to the
 * caller's list. COM has to be initialised on the calling thread. The devices themselves are not
 * opened; the name comes from the moniker's property bag.
 */
#include "DeviceEnumeration.h"

#include <utility>

namespace mvbcheck {
namespace {

using orvantek::InterfaceHolder;

std::wstring FriendlyName(IMoniker& moniker)
{
    InterfaceHolder<IPropertyBag> bag;
    std::wstring name;
    if (SUCCEEDED(moniker.BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.ReceiveVoid()))) {
        VARIANT value;
        VariantInit(&value);
        // On input the type tells the bag what to deliver; it is checked again after the read.
        value.vt = VT_BSTR;
        if (SUCCEEDED(bag->Read(L"FriendlyName", &value, nullptr)) && value.vt == VT_BSTR && value.bstrVal != nullptr) {
            name = value.bstrVal;
        }
        // Frees the string, so the name has to be copied before this.
        VariantClear(&value);
    }
    return name.empty() ? L"(no name)" : name;
}

}  // namespace

HRESULT EnumerateCaptureDevices(std::vector<CaptureDevice>& devices)
{
    InterfaceHolder<ICreateDevEnum> enumerator;
    HRESULT result = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                      enumerator.ReceiveVoid());
    if (FAILED(result)) {
        return result;
    }
    InterfaceHolder<IEnumMoniker> monikers;
    result = enumerator->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.Receive(), 0);
    // S_FALSE, without an enumerator: the category is empty.
    if (result != S_OK || !monikers) {
        return FAILED(result) ? result : S_OK;
    }
    for (;;) {
        InterfaceHolder<IMoniker> moniker;
        // S_FALSE marks the end; a failure ends the walk too, and the devices found so far are
        // kept.
        if (monikers->Next(1, moniker.Receive(), nullptr) != S_OK) {
            break;
        }
        CaptureDevice device;
        device.friendlyName = FriendlyName(*moniker.Get());
        device.moniker = std::move(moniker);
        devices.push_back(std::move(device));
    }
    return S_OK;
}

}  // namespace mvbcheck
