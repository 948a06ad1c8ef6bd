/*
 * Attempts two creations the handler has to refuse, one with no outer object and one inside a
 * capture filter double, and turns anything left behind into a failure of its own.
 */
#include "testsupport/windows/harness/RefusedCreations.h"

#include "testsupport/windows/doubles/CaptureFilterDouble.h"
#include "testsupport/windows/doubles/KsIdentifiers.h"

namespace testsupport::windows {

HRESULT CreateHandlerWithoutOuter()
{
    IUnknown* created = nullptr;
    const HRESULT result = CoCreateInstance(DRIVER_STATE_SET, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                            reinterpret_cast<void**>(&created));
    // Judged by the pointer and not by the result, so a failure code that still hands out an
    // object is caught.
    if (created != nullptr) {
        created->Release();
        return E_UNEXPECTED;
    }
    return result;
}

HRESULT CreateHandlerInOuterWithoutPropertySet()
{
    EventLog log;
    CaptureFilterDouble capture(log, "Capture", {}, CaptureFilterDouble::Options{false});
    capture.AddRef();
    const HRESULT result = capture.CreateHandler();
    const bool handlerHeld = capture.HoldsHandler();
    // The count is read after this release, so a reference that the creation kept shows as a value
    // other than zero.
    capture.Release();
    if (handlerHeld || capture.References() != 0) {
        return E_UNEXPECTED;
    }
    return result;
}

}  // namespace testsupport::windows
