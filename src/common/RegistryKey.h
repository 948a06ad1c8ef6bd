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

    HKEY Get() const { return key; }

    void Close()
    {
        if (key != nullptr) {
            RegCloseKey(key);  // nothing to do about a key that will not close
            key = nullptr;
        }
    }

private:
    HKEY key = nullptr;
};

}  // namespace orvantek
