// The DLL under test, reached only through its four exports.
#pragma once

#include <windows.h>

typedef HRESULT(STDAPICALLTYPE* GetClassObjectFunction)(REFCLSID, REFIID, void**);
typedef HRESULT(STDAPICALLTYPE* PlainExportFunction)(void);

typedef struct DllUnderTest {
    HMODULE module;
    GetClassObjectFunction getClassObject;
    PlainExportFunction canUnloadNow;
    PlainExportFunction registerServer;
    PlainExportFunction unregisterServer;
} DllUnderTest;

// Loads the DLL beside the program and looks up the four exports by name;
// FALSE (and a failed check) if any is missing.
BOOL LoadDllUnderTest(DllUnderTest* dll);
void UnloadDllUnderTest(DllUnderTest* dll);
// A new class factory of the handler's class, or NULL after a failed check.
IClassFactory* HandlerFactory(const DllUnderTest* dll);

// The DLL's file name, as the COM loader and regsvr32 see it.
extern const WCHAR DLL_FILE_NAME[];
