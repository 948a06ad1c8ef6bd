#pragma once

#include "common/Platform.h"
#include "common/WideText.h"

namespace orvantek {

// Where a support engineer turns the handler's trace on. A 32-bit handler on
// 64-bit Windows reads the 32-bit view (Wow6432Node), by the registry's
// ordinary redirection.
inline constexpr WideText TRACE_SETTING_KEY("SOFTWARE\\Orvantek\\Macrovision Broadcast Handler");
inline constexpr WideText TRACE_SETTING_VALUE("TraceLevel");

// The trace level the registry asks for: the REG_DWORD value above. 0 (no
// trace) when the key or value is missing, cannot be read, or is not a
// 4-byte REG_DWORD. One read; the key is closed on every path.
DWORD ReadTraceLevel();

// A number for each traced handler of the process, from 1, so that the lines
// of two handlers can be told apart.
ULONG NextTracedHandlerId();

}  // namespace orvantek
