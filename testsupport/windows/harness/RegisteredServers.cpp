/*
 * Looks up registrations by turning a GUID into a key path, opening that key for reading and
 * copying its values out. ReadText serves both lookups for default values, and registry codes come
 * back as HRESULTs. FindInterfaceHandler gathers its parts in a local entry and writes the
 * caller's only after all of them were read, so a failure leaves the caller's entry as it was.
 */
#include "testsupport/windows/harness/RegisteredServers.h"

#include <vector>

#include "common/RegistryKey.h"
#include "common/Win32Result.h"

namespace testsupport::windows {
namespace {

using orvantek::RegistryKey;

HRESULT ReadText(HKEY key, const wchar_t* valueName, std::wstring* text)
{
    DWORD type = 0;
    DWORD size = 0;
    LONG code = RegQueryValueExW(key, valueName, nullptr, &type, nullptr, &size);
    if (code != ERROR_SUCCESS) {
        return orvantek::ResultFromWin32(code);
    }
    if (type != REG_SZ || size % sizeof(wchar_t) != 0) {
        return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    }
    // One zeroed character more than the value holds, because registry text may be stored without
    // its terminator: 10 bytes give a buffer of 6 characters, of which the query can fill 5.
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
    code = RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size);
    if (code != ERROR_SUCCESS) {
        return orvantek::ResultFromWin32(code);
    }
    text->assign(buffer.data());
    return S_OK;
}

}  // namespace

std::wstring GuidText(REFGUID guid)
{
    // A GUID in braces takes 38 characters and a terminator, so 40 is enough.
    wchar_t text[40] = {};
    StringFromGUID2(guid, text, 40);
    return text;
}

HRESULT FindInterfaceHandler(REFGUID propertySet, InterfaceHandlerEntry* entry)
{
    if (entry == nullptr) {
        return E_POINTER;
    }
    const std::wstring keyName = GuidText(propertySet);
    RegistryKey key;
    const std::wstring handlerKey = L"System\\CurrentControlSet\\Control\\MediaInterfaces\\" + keyName;
    const LONG code = key.Open(HKEY_LOCAL_MACHINE, handlerKey.c_str(), KEY_READ);
    if (code != ERROR_SUCCESS) {
        return orvantek::ResultFromWin32(code);
    }
    InterfaceHandlerEntry found{};
    HRESULT result = CLSIDFromString(keyName.c_str(), &found.handlerClass);
    if (FAILED(result)) {
        return result;
    }
    result = ReadText(key.Get(), L"", &found.name);
    if (FAILED(result)) {
        return result;
    }
    DWORD type = 0;
    DWORD size = sizeof found.interfaceId;
    const LONG iidCode =
        RegQueryValueExW(key.Get(), L"IID", nullptr, &type, reinterpret_cast<BYTE*>(&found.interfaceId), &size);
    if (iidCode != ERROR_SUCCESS) {
        return orvantek::ResultFromWin32(iidCode);
    }
    // The query also succeeds for a value shorter than the buffer, so the size is compared as
    // well; a longer one has already failed with ERROR_MORE_DATA.
    if (type != REG_BINARY || size != sizeof found.interfaceId) {
        return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    }
    *entry = found;
    return S_OK;
}

HRESULT FindInprocServer(REFCLSID classId, std::wstring* path)
{
    if (path == nullptr) {
        return E_POINTER;
    }
    RegistryKey key;
    const std::wstring serverKey = L"CLSID\\" + GuidText(classId) + L"\\InprocServer32";
    const LONG code = key.Open(HKEY_CLASSES_ROOT, serverKey.c_str(), KEY_READ);
    if (code != ERROR_SUCCESS) {
        return orvantek::ResultFromWin32(code);
    }
    return ReadText(key.Get(), L"", path);
}

}  // namespace testsupport::windows
