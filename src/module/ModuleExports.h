// The DLL's entry point and the four exports the COM loader and registration tools call.
#pragma once

#include "common/Platform.h"

namespace orvantek {

// The module's own handle, saved at process attach; null before.
extern HINSTANCE g_moduleInstance;

}  // namespace orvantek

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);
STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv);
STDAPI DllCanUnloadNow();
STDAPI DllRegisterServer();
STDAPI DllUnregisterServer();
