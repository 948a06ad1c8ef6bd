#include "handler/TraceSetting.h"

#include "common/RegistryKey.h"

namespace orvantek {
namespace {

LONG volatile g_tracedHandlerCount = 0;

}  // namespace

DWORD ReadTraceLevel()
{
    RegistryKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, TRACE_SETTING_KEY.Get(), 0, KEY_QUERY_VALUE, key.Receive()) !=
        ERROR_SUCCESS) {
        return 0;
    }
    DWORD type = REG_NONE;
    DWORD level = 0;
    DWORD size = sizeof(level);
    // A longer value answers ERROR_MORE_DATA and a shorter one a smaller
    // size: neither is a level.
    if (RegQueryValueExW(key.Get(), TRACE_SETTING_VALUE.Get(), nullptr, &type, reinterpret_cast<BYTE*>(&level),
                         &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof(level)) {
        return 0;
    }
    return level;
}

ULONG NextTracedHandlerId()
{
    return static_cast<ULONG>(InterlockedIncrement(&g_tracedHandlerCount));
}

}  // namespace orvantek
