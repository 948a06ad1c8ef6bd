#include "common/MacrovisionBroadcast.h"
#include "common/RegistryKey.h"
#include "module/RegistryText.h"
#include "module/SelfRegistration.h"

namespace orvantek {
namespace {

HRESULT MakeHandlerGuidText(WCHAR (&text)[GUID_TEXT_SIZE])
{
    return StringFromGUID2(GUID_MacrovisionBroadcast, text, GUID_TEXT_SIZE) == 0 ? TextDoesNotFit() : S_OK;
}

// S_OK while the other view still registers the handler's class (its
// InprocServer32 key exists), S_FALSE when it does not, or the failure that
// kept the registry from telling.
HRESULT ClassRegisteredInView(const WCHAR* guidText, REGSAM view)
{
    WCHAR serverKeyPath[MAX_PATH] = {};
    if (!JoinText(serverKeyPath, {CLSID_KEY_PREFIX.Get(), guidText, KEY_SEPARATOR.Get(), INPROC_SERVER_KEY.Get()})) {
        return TextDoesNotFit();
    }
    RegistryKey serverKey;
    const LONG opened = RegOpenKeyExW(HKEY_CLASSES_ROOT, serverKeyPath, 0, KEY_QUERY_VALUE | view, serverKey.Receive());
    if (opened == ERROR_FILE_NOT_FOUND) {
        return S_FALSE;
    }
    return ResultFromWin32(opened);
}

}  // namespace

REGSAM OtherClassView()
{
#if defined(_WIN32) && !defined(_WIN64)
    // A 32-bit module sees a 64-bit view beside its own only under WOW64.
    BOOL wow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64 ? KEY_WOW64_64KEY : 0;
#else
    return KEY_WOW64_32KEY;
#endif
}

HRESULT RegisterServer(HMODULE module, FactoryTemplateTable table)
{
    const HRESULT classes = RegisterFactoryTemplates(module, table);
    if (FAILED(classes)) {
        return classes;
    }

    WCHAR guidText[GUID_TEXT_SIZE] = {};
    const HRESULT textResult = MakeHandlerGuidText(guidText);
    if (FAILED(textResult)) {
        return textResult;
    }
    WCHAR handlerKeyPath[MAX_PATH] = {};
    if (!JoinText(handlerKeyPath, {MEDIA_INTERFACES_KEY.Get(), guidText})) {
        return TextDoesNotFit();
    }
    RegistryKey handlerKey;
    const HRESULT opened = CreateRegistryKey(HKEY_LOCAL_MACHINE, handlerKeyPath, handlerKey.Receive());
    if (FAILED(opened)) {
        return opened;
    }

    LONG result = RegSetValueExW(handlerKey.Get(), DEFAULT_VALUE.Get(), 0, REG_SZ, TextBytes(HANDLER_NAME.Get()),
                                 HANDLER_NAME.ByteCountWithTerminator());
    if (result == ERROR_SUCCESS) {
        // The handler exposes IMacrovisionBroadcast, whose identifier is the property set's.
        const GUID interfaceId = GUID_MacrovisionBroadcast;
        result = RegSetValueExW(handlerKey.Get(), INTERFACE_ID_VALUE.Get(), 0, REG_BINARY,
                                reinterpret_cast<const BYTE*>(&interfaceId), sizeof(interfaceId));
    }
    return ResultFromWin32(result);
}

HRESULT UnregisterServer(FactoryTemplateTable table, REGSAM otherClassView)
{
    // Whatever becomes of the classes, the interface-handler key goes, unless
    // the other architecture's class still needs it: the key is shared.
    UnregisterFactoryTemplates(table);

    WCHAR guidText[GUID_TEXT_SIZE] = {};
    const HRESULT textResult = MakeHandlerGuidText(guidText);
    if (FAILED(textResult)) {
        return textResult;
    }
    if (otherClassView != 0) {
        const HRESULT stillNeeded = ClassRegisteredInView(guidText, otherClassView);
        if (stillNeeded != S_FALSE) {
            // Registered there, or unknown: either way the key stays.
            return stillNeeded;
        }
    }
    RegistryKey mediaInterfaces;
    const HRESULT opened = CreateRegistryKey(HKEY_LOCAL_MACHINE, MEDIA_INTERFACES_KEY.Get(), mediaInterfaces.Receive());
    if (FAILED(opened)) {
        return opened;
    }
    return ResultFromWin32(RegDeleteKeyW(mediaInterfaces.Get(), guidText));
}

}  // namespace orvantek
