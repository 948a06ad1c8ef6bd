// Turning the handler's trace on in the host registry, as a support engineer
// does with reg add, and reading its lines back.
#pragma once

#include <string>
#include <vector>

#include "common/Platform.h"
#include "common/RegistryKey.h"
#include "handler/TraceSetting.h"

namespace tests {

// Creates the setting's key, without the value; false when the registry refused.
inline bool CreateTraceKey(orvantek::RegistryKey& key)
{
    return RegCreateKeyExW(HKEY_LOCAL_MACHINE, orvantek::TRACE_SETTING_KEY.Get(), 0, nullptr, 0, KEY_WRITE, nullptr,
                           key.Receive(), nullptr) == ERROR_SUCCESS;
}

// Writes TraceLevel with any type and bytes; false when the registry refused.
inline bool WriteTraceSetting(DWORD type, const std::vector<BYTE>& bytes)
{
    orvantek::RegistryKey key;
    return CreateTraceKey(key) && RegSetValueExW(key.Get(), orvantek::TRACE_SETTING_VALUE.Get(), 0, type, bytes.data(),
                                                 static_cast<DWORD>(bytes.size())) == ERROR_SUCCESS;
}

inline std::vector<BYTE> DwordBytes(DWORD value)
{
    return {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
            static_cast<BYTE>(value >> 24)};
}

inline bool WriteTraceLevel(DWORD level)
{
    return WriteTraceSetting(REG_DWORD, DwordBytes(level));
}

}  // namespace tests
