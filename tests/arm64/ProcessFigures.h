// What a process holds, read the ways that work under Wine: open handles
// (GetHandleInformation on each handle value, as GetProcessHandleCount
// answers 0), the next free TLS index, and committed private memory (summed
// with VirtualQuery, as PrivateUsage is 0).
#pragma once

#include <windows.h>

typedef struct ProcessFigures {
    ULONG handles;
    DWORD nextTlsIndex;
    SIZE_T privateBytes;
} ProcessFigures;

ProcessFigures ReadProcessFigures(void);
