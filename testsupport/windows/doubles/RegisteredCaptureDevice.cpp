/*
 * Puts a scripted capture device into the video input category while an object lives, and takes it
 * out again in the destructor. The constructor has the filter mapper register the class, then
 * writes the driver's property sets and answers as text through the property bag of the moniker
 * the mapper hands back. The first failing step ends the work, and its HRESULT is kept for
 * Result() instead of being thrown.
 */
#include "testsupport/windows/doubles/RegisteredCaptureDevice.h"

#include "common/DirectShowInterfaceIds.h"
#include "common/InterfaceHolder.h"
#include "testsupport/windows/doubles/ScriptedDeviceValues.h"

namespace testsupport::windows {
namespace {

using orvantek::InterfaceHolder;

HRESULT WriteText(IPropertyBag& bag, const wchar_t* name, const std::wstring& text)
{
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocString(text.c_str());
    if (value.bstrVal == nullptr) {
        return E_OUTOFMEMORY;
    }
    // Write does not take over the string, so VariantClear frees it whether the write succeeded or
    // not.
    const HRESULT written = bag.Write(name, &value);
    VariantClear(&value);
    return written;
}

HRESULT CreateMapper(InterfaceHolder<IFilterMapper2>& mapper)
{
    return CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                            mapper.ReceiveVoid());
}

HRESULT Register(const ScriptedDevice& device)
{
    InterfaceHolder<IFilterMapper2> mapper;
    HRESULT result = CreateMapper(mapper);
    if (FAILED(result)) {
        return result;
    }
    // One video output pin, as a capture driver's filter registers it.
    REGPINTYPES videoType = {&MEDIATYPE_Video, &MEDIASUBTYPE_NULL};
    REGFILTERPINS outputPin = {};
    outputPin.bOutput = TRUE;
    outputPin.nMediaTypes = 1;
    outputPin.lpMediaType = &videoType;
    REGFILTER2 filter = {};
    filter.dwVersion = 1;
    // Intelligent Connect passes over filters of this merit, so graphs built meanwhile do not pick
    // the device up by themselves.
    filter.dwMerit = MERIT_DO_NOT_USE;
    filter.cPins = 1;
    filter.rgPins = &outputPin;

    InterfaceHolder<IMoniker> moniker;
    result = mapper->RegisterFilter(CLSID_ScriptedCaptureDevice, device.friendlyName.c_str(), moniker.Receive(),
                                    &CLSID_VideoInputDeviceCategory, device.friendlyName.c_str(), &filter);
    if (FAILED(result)) {
        return result;
    }
    if (!moniker) {
        return E_UNEXPECTED;
    }
    InterfaceHolder<IPropertyBag> bag;
    result = moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.ReceiveVoid());
    if (SUCCEEDED(result)) {
        result = WriteText(*bag.Get(), PROPERTY_SETS_VALUE, PropertySetsText(device.propertySets));
    }
    if (SUCCEEDED(result)) {
        result = WriteText(*bag.Get(), DRIVER_ANSWERS_VALUE, DriverAnswersText(device.answers));
    }
    return result;
}

}  // namespace

RegisteredCaptureDevice::RegisteredCaptureDevice(const ScriptedDevice& device)
    : instance(device.friendlyName), result(Register(device))
{
}

RegisteredCaptureDevice::~RegisteredCaptureDevice()
{
    InterfaceHolder<IFilterMapper2> mapper;
    // Runs whatever Result() says, because a device whose values could not be written is already
    // registered by then. The mapper is created afresh, so COM must still be up on this thread.
    if (SUCCEEDED(CreateMapper(mapper))) {
        mapper->UnregisterFilter(&CLSID_VideoInputDeviceCategory, instance.c_str(), CLSID_ScriptedCaptureDevice);
    }
}

}  // namespace testsupport::windows
