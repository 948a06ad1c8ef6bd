/*
 * Writes a trace level under HKEY_LOCAL_MACHINE in the chosen registry view and removes it on
 * destruction. The constructor creates the company key, the handler key and the value in that
 * order, stops at the first failure and remembers which keys were new. The destructor works
 * backwards and deletes just those keys.
 */
#include "testsupport/windows/harness/ScopedTraceLevel.h"
#include "common/RegistryKey.h"
#include "common/Win32Result.h"
#include "handler/TraceSetting.h"

namespace testsupport::windows {
namespace {

constexpr const wchar_t* COMPANY_KEY = L"SOFTWARE\\Orvantek";

// Creates or opens a key in `view`; `created` tells which.
LONG CreateKey(const wchar_t* path, REGSAM view, orvantek::RegistryKey& key, bool* created)
{
    DWORD disposition = 0;
    const LONG code = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_WRITE | view, nullptr, key.Receive(),
                                      &disposition);
    *created = code == ERROR_SUCCESS && disposition == REG_CREATED_NEW_KEY;
    return code;
}

}  // namespace

REGSAM OwnRegistryView()
{
    // Pointer size gives the bitness of this process: 8 bytes means the 64-bit view is its own.
    return sizeof(void*) == 8 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
}

REGSAM OtherRegistryView()
{
    return sizeof(void*) == 8 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
}

ScopedTraceLevel::ScopedTraceLevel(DWORD level, REGSAM registryView) : view(registryView)
{
    orvantek::RegistryKey company;
    // RegCreateKeyExW makes missing parents silently and reports on the last key alone, so the
    // company key gets a step of its own.
    LONG code = CreateKey(COMPANY_KEY, view, company, &createdCompanyKey);
    orvantek::RegistryKey handler;
    if (code == ERROR_SUCCESS) {
        code = CreateKey(orvantek::TRACE_SETTING_KEY.Get(), view, handler, &createdHandlerKey);
    }
    if (code == ERROR_SUCCESS) {
        code = RegSetValueExW(handler.Get(), orvantek::TRACE_SETTING_VALUE.Get(), 0, REG_DWORD,
                              reinterpret_cast<const BYTE*>(&level), sizeof(level));
    }
    result = orvantek::ResultFromWin32(code);
}

ScopedTraceLevel::~ScopedTraceLevel()
{
    orvantek::RegistryKey handler;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, orvantek::TRACE_SETTING_KEY.Get(), 0, KEY_SET_VALUE | view,
                      handler.Receive()) == ERROR_SUCCESS) {
        RegDeleteValueW(handler.Get(), orvantek::TRACE_SETTING_VALUE.Get());
    }
    // A deleted key lingers until its last handle is closed, so this handle goes first.
    handler.Close();
    if (createdHandlerKey) {
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, orvantek::TRACE_SETTING_KEY.Get(), view, 0);
    }
    // After the handler key, because RegDeleteKeyExW refuses a key that still has subkeys.
    if (createdCompanyKey) {
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, COMPANY_KEY, view, 0);
    }
}

}  // namespace testsupport::windows
