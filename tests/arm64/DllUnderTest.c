/*
 * Loads the DLL, looks up its exports and obtains its class factory through the stored pointers.
 * LoadDllUnderTest must succeed before HandlerFactory, which calls getClassObject without testing
 * it. UnloadDllUnderTest may follow a failed load too, since it looks only at module.
 */
#include "DllUnderTest.h"

#include "Tally.h"
#include "TestIds.h"

const WCHAR DLL_FILE_NAME[] = L"orvmvb.dll";

BOOL LoadDllUnderTest(DllUnderTest* dll)
{
    dll->module = LoadLibraryW(DLL_FILE_NAME);
    if (!Expect(dll->module != NULL, "the DLL loads")) {
        return FALSE;
    }
    /* A missing export leaves NULL here; the single check below covers all four. */
    dll->getClassObject = (GetClassObjectFunction)(void*)GetProcAddress(dll->module, "DllGetClassObject");
    dll->canUnloadNow = (PlainExportFunction)(void*)GetProcAddress(dll->module, "DllCanUnloadNow");
    dll->registerServer = (PlainExportFunction)(void*)GetProcAddress(dll->module, "DllRegisterServer");
    dll->unregisterServer = (PlainExportFunction)(void*)GetProcAddress(dll->module, "DllUnregisterServer");
    return Expect(dll->getClassObject != NULL && dll->canUnloadNow != NULL && dll->registerServer != NULL &&
                      dll->unregisterServer != NULL,
                  "the four exports are found by name");
}

void UnloadDllUnderTest(DllUnderTest* dll)
{
    if (dll->module != NULL) {
        FreeLibrary(dll->module);
        /* Cleared so that a second call frees nothing. The export pointers keep their old values
           and must not be called after this. */
        dll->module = NULL;
    }
}

IClassFactory* HandlerFactory(const DllUnderTest* dll)
{
    /* The reference received here passes to the caller, who must release it. */
    IClassFactory* factory = NULL;
    if (!ExpectHr(dll->getClassObject(&GUID_MacrovisionBroadcast, &IID_IClassFactory, (void**)&factory), S_OK,
                  "DllGetClassObject for the handler's class")) {
        return NULL;
    }
    return factory;
}
