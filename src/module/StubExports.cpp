// The four server entry points doing nothing: linked with the DLL's own
// toolchain, flags and version resource, it is the smallest DLL this build can
// make, the floor the real DLL's size is measured against. Never shipped.
#include "common/Platform.h"

STDAPI DllGetClassObject(REFCLSID /*rclsid*/, REFIID /*riid*/, LPVOID* ppv)
{
    *ppv = nullptr;
    return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow()
{
    return S_OK;
}

STDAPI DllRegisterServer()
{
    return S_OK;
}

STDAPI DllUnregisterServer()
{
    return S_OK;
}
