#include "common/MacrovisionBroadcast.h"
#include "module/RegistryKey.h"
#include "module/RegistryText.h"
#include "module/SelfRegistration.h"

namespace orvantek {
namespace {

HRESULT MakeHandlerGuidText(WCHAR (&text)[GUID_TEXT_SIZE])
{
    return StringFromGUID2(GUID_MacrovisionBroadcast, text, GUID_TEXT_SIZE) == 0 ? TextDoesNotFit() : S_OK;
}

}  // namespace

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

HRESULT UnregisterServer(FactoryTemplateTable table)
{
    // Whatever becomes of the classes, the interface-handler key goes.
    UnregisterFactoryTemplates(table);

    WCHAR guidText[GUID_TEXT_SIZE] = {};
    const HRESULT textResult = MakeHandlerGuidText(guidText);
    if (FAILED(textResult)) {
        return textResult;
    }
    RegistryKey mediaInterfaces;
    const HRESULT opened = CreateRegistryKey(HKEY_LOCAL_MACHINE, MEDIA_INTERFACES_KEY.Get(), mediaInterfaces.Receive());
    if (FAILED(opened)) {
        return opened;
    }
    return ResultFromWin32(RegDeleteKeyW(mediaInterfaces.Get(), guidText));
}

}  // namespace orvantek
