// Self-registration: the in-process server class keys of a template table and
// the interface-handler key that makes the Kernel Streaming proxy load the handler.
#pragma once

#include "common/Platform.h"
#include "module/FactoryTemplate.h"

namespace orvantek {

// DllRegisterServer / DllUnregisterServer over `table`, for the module `module`.
// Removal reports only the removal of the interface-handler key. That key is
// shared by both registry views, so removal keeps it (and answers S_OK) while
// the handler's class is still registered in `otherClassView`
// (KEY_WOW64_32KEY or KEY_WOW64_64KEY; 0 where there is one view), and also
// when that view cannot be read (answering the failure).
HRESULT RegisterServer(HMODULE module, FactoryTemplateTable table);
HRESULT UnregisterServer(FactoryTemplateTable table, REGSAM otherClassView);

// The registry view of the other architecture's classes, for this module's
// own: 0 on 32-bit Windows.
REGSAM OtherClassView();

// The file registration names as `module`'s in-process server: `module`'s
// own, unless this process loaded the orvmvb.dll beside it and every export
// of that file resolves to `module`'s (the ARM64X forwarder of ARM64
// Windows): then that file. Fails only when `module`'s own path cannot be had
// whole.
HRESULT ServerFilePath(HMODULE module, WCHAR (&path)[MAX_PATH]);

// Registers every row (first to last) as an in-process server of the file
// ServerFilePath names and runs its setup step; stops at the first failure.
HRESULT RegisterFactoryTemplates(HMODULE module, FactoryTemplateTable table);
// Removes the rows' classes, last to first; stops at the first failed setup step.
HRESULT UnregisterFactoryTemplates(FactoryTemplateTable table);

// Writes HKEY_CLASSES_ROOT\CLSID\{clsid} with `name`, and its `serverType`
// subkey with `serverPath` and `threadingModel`. A text longer than a
// registry work buffer fails the call before anything is written.
HRESULT RegisterInprocServer(CLSID clsid, const WCHAR* name, const WCHAR* serverPath, const WCHAR* threadingModel,
                             const WCHAR* serverType);
// Removes HKEY_CLASSES_ROOT\CLSID\{clsid} with everything under it, as far as it can.
HRESULT UnregisterInprocServer(CLSID clsid);

// Removes `name` under `parent` with all its subkeys, children first. E_FAIL
// for an empty name; otherwise S_OK, also when a key cannot be opened or
// removed (it stays, with whatever under it could not go).
HRESULT DeleteKeyTree(HKEY parent, const WCHAR* name);

// Opens `path` under `parent` for all access, creating what is missing. On
// S_OK the caller owns and closes `*key`.
HRESULT CreateRegistryKey(HKEY parent, const WCHAR* path, HKEY* key);

}  // namespace orvantek
