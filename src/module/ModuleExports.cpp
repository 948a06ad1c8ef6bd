#include "module/ModuleExports.h"

#include "common/CountedObject.h"
#include "handler/ModuleWorkerThreads.h"
#include "module/ClassFactory.h"
#include "module/FactoryTemplate.h"
#include "module/SelfRegistration.h"

namespace orvantek {

HINSTANCE g_moduleInstance = nullptr;

}  // namespace orvantek

using namespace orvantek;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/)
{
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        DisableThreadLibraryCalls(instance);
        g_moduleInstance = instance;
        NotifyFactoryTemplates(ModuleFactoryTemplates(), TRUE);
        break;
    case DLL_PROCESS_DETACH:
        NotifyFactoryTemplates(ModuleFactoryTemplates(), FALSE);
        // Every worker holds the module, so none is left to read its mark.
        FreeWorkerThreadMarks();
        break;
    default:
        break;
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv)
{
    return GetClassObject(ModuleFactoryTemplates(), rclsid, riid, ppv);
}

// Called by COM under its own lock: reads the two counters and nothing else.
STDAPI DllCanUnloadNow()
{
    if (g_serverLockCount > 0) {
        return S_FALSE;
    }
    return g_activeObjectCount != 0 ? S_FALSE : S_OK;
}

STDAPI DllRegisterServer()
{
    return RegisterServer(g_moduleInstance, ModuleFactoryTemplates());
}

STDAPI DllUnregisterServer()
{
    return UnregisterServer(ModuleFactoryTemplates(), OtherClassView());
}
