// The in-process server of the scripted capture device, for the tests only:
// COM creates the device from the class registered here, as it creates a
// capture driver's proxy filter. It also serves a video renderer under the
// system's own class, for a test that registers it there: a machine whose
// default renderer takes the copy-protection level. It never unloads;
// nothing counts its objects.
#include <dshow.h>

#include <new>
#include <string>

#include "common/Platform.h"
#include "common/RegistryKey.h"
#include "common/Win32Result.h"
#include "testsupport/windows/doubles/ScriptedDeviceValues.h"
#include "testsupport/windows/doubles/captureserver/ScriptedCaptureDevice.h"
#include "testsupport/windows/doubles/captureserver/ScriptedRenderer.h"
#include "testsupport/windows/harness/RegisteredServers.h"

namespace {

using testsupport::windows::CLSID_ScriptedCaptureDevice;
using testsupport::windows::GuidText;

// A class factory for an Object with a default constructor and COM reference counting. One static
// instance serves each class, so handing out the factory allocates nothing.
template <typename Object>
class Factory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr) {
            return E_POINTER;
        }
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IClassFactory)) {
            *object = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // A static object: its count does not matter.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        if (object == nullptr) {
            return E_POINTER;
        }
        *object = nullptr;
        if (outer != nullptr) {
            return CLASS_E_NOAGGREGATION;
        }
        // The nothrow form reports a failed allocation as E_OUTOFMEMORY instead of letting that
        // exception cross the COM boundary.
        auto* created = new (std::nothrow) Object();
        if (created == nullptr) {
            return E_OUTOFMEMORY;
        }
        // The factory holds a reference of its own during the query. On success the caller's
        // reference remains after the Release; on failure the factory keeps none.
        created->AddRef();
        const HRESULT result = created->QueryInterface(iid, object);
        created->Release();
        return result;
    }
    // Locking needs no count, since DllCanUnloadNow refuses every time.
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

Factory<testsupport::windows::ScriptedCaptureDevice> g_deviceFactory;
Factory<testsupport::windows::ScriptedRenderer> g_rendererFactory;

// Registration and unregistration both build the key here, relative to HKEY_CLASSES_ROOT, so they
// address the same place.
std::wstring ClassKey(REFCLSID classId)
{
    return L"CLSID\\" + GuidText(classId);
}

HRESULT WriteText(HKEY key, const wchar_t* name, const std::wstring& text)
{
    // The size of a REG_SZ is in bytes and includes the terminator: "Both" is (4 + 1) * 2 = 10
    // bytes. A null name writes the key's default value.
    return orvantek::ResultFromWin32(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                                    static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))));
}

std::wstring OwnPath()
{
    HMODULE self = nullptr;
    wchar_t path[MAX_PATH] = {};
    // The module is looked up by the address of one of its own objects, because a null module
    // handle would give the path of the process's executable. The reference count stays unchanged,
    // so there is no FreeLibrary to match.
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(&g_deviceFactory), &self)) {
        GetModuleFileNameW(self, path, MAX_PATH);
    }
    return path;
}

}  // namespace

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID classId, REFIID iid, void** object)
{
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    if (IsEqualGUID(classId, CLSID_ScriptedCaptureDevice)) {
        return g_deviceFactory.QueryInterface(iid, object);
    }
    // This class is served on request, but DllRegisterServer does not register it; a test that
    // wants it has to do so.
    if (IsEqualGUID(classId, CLSID_VideoRenderer)) {
        return g_rendererFactory.QueryInterface(iid, object);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow()
{
    // S_FALSE keeps COM from unloading the module, which would take the code away from objects
    // still in use.
    return S_FALSE;
}

namespace {

// Writes the class name, the path of this module and the threading model, each step only if the
// one before succeeded. Existing keys are opened and their values overwritten, so registering
// again is possible. A failure leaves what was already written in place.
HRESULT RegisterClass(REFCLSID classId, const wchar_t* name)
{
    orvantek::RegistryKey classKey;
    orvantek::RegistryKey serverKey;
    HRESULT result = orvantek::ResultFromWin32(RegCreateKeyExW(HKEY_CLASSES_ROOT, ClassKey(classId).c_str(), 0, nullptr,
                                                               0, KEY_WRITE, nullptr, classKey.Receive(), nullptr));
    if (SUCCEEDED(result)) {
        result = WriteText(classKey.Get(), nullptr, name);
    }
    if (SUCCEEDED(result)) {
        result = orvantek::ResultFromWin32(RegCreateKeyExW(classKey.Get(), L"InprocServer32", 0, nullptr, 0, KEY_WRITE,
                                                           nullptr, serverKey.Receive(), nullptr));
    }
    if (SUCCEEDED(result)) {
        result = WriteText(serverKey.Get(), nullptr, OwnPath());
    }
    if (SUCCEEDED(result)) {
        // "Both" lets COM create the object directly in the caller's apartment, single-threaded or
        // multithreaded, so that calls go to it without a proxy.
        result = WriteText(serverKey.Get(), L"ThreadingModel", L"Both");
    }
    return result;
}

}  // namespace

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer()
{
    return RegisterClass(CLSID_ScriptedCaptureDevice, L"Scripted capture device (tests)");
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer()
{
    // The class key has the subkey InprocServer32, and a plain RegDeleteKey refuses a key with
    // subkeys; the tree form removes both.
    return orvantek::ResultFromWin32(RegDeleteTreeW(HKEY_CLASSES_ROOT, ClassKey(CLSID_ScriptedCaptureDevice).c_str()));
}
