#pragma once

#include "common/Platform.h"

namespace orvantek {

// Owns one open registry key and closes it on every way out.
class RegistryKey {
public:
    RegistryKey() = default;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    ~RegistryKey() { Close(); }

    // For an out-parameter that opens a key: closes what was held, then gives the address to fill.
    HKEY* Receive()
    {
        Close();
        return &key;
    }

    // Opens `path` under `parent`; holds no key when that fails. RegOpenKeyExW's result.
    LONG Open(HKEY parent, const WCHAR* path, REGSAM access)
    {
        const LONG result = RegOpenKeyExW(parent, path, 0, access, Receive());
        if (result != ERROR_SUCCESS) {
            key = nullptr;
        }
        return result;
    }

    HKEY Get() const { return key; }
    explicit operator bool() const { return key != nullptr; }

    // RegCloseKey's result, ERROR_SUCCESS when no key was held; the key is let go either way.
    LONG Close()
    {
        if (key == nullptr) {
            return ERROR_SUCCESS;
        }
        const LONG result = RegCloseKey(key);
        key = nullptr;
        return result;
    }

private:
    HKEY key = nullptr;
};

}  // namespace orvantek
