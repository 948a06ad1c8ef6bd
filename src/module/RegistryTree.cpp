#include "common/RegistryKey.h"
#include "module/RegistryText.h"
#include "module/SelfRegistration.h"

namespace orvantek {
namespace {

// True when `name` is gone from `parent` afterwards.
bool RemoveKeyTree(HKEY parent, const WCHAR* name)
{
    RegistryKey key;
    if (RegOpenKeyExW(parent, name, 0, MAXIMUM_ALLOWED, key.Receive()) != ERROR_SUCCESS) {
        return false;
    }
    // A removed child frees its index for the next one; a child that stays
    // keeps it, so the walk steps past it and still comes to an end.
    DWORD index = 0;
    for (;;) {
        WCHAR child[MAX_PATH] = {};
        DWORD capacity = MAX_PATH;
        FILETIME lastWrite{};
        if (RegEnumKeyExW(key.Get(), index, child, &capacity, nullptr, nullptr, nullptr, &lastWrite) != ERROR_SUCCESS) {
            break;
        }
        if (!RemoveKeyTree(key.Get(), child)) {
            ++index;
        }
    }
    key.Close();
    return RegDeleteKeyW(parent, name) == ERROR_SUCCESS;
}

}  // namespace

HRESULT DeleteKeyTree(HKEY parent, const WCHAR* name)
{
    // An empty name would open, and remove, the parent itself.
    if (name == nullptr || lstrlenW(name) == 0) {
        return E_FAIL;
    }
    RemoveKeyTree(parent, name);
    return S_OK;
}

HRESULT CreateRegistryKey(HKEY parent, const WCHAR* path, HKEY* key)
{
    return ResultFromWin32(RegCreateKeyExW(parent, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key, nullptr));
}

}  // namespace orvantek
