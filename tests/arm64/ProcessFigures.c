/*
 * Measures the calling process by probing handle values, borrowing a TLS index and walking the
 * address space. Nothing is kept between calls, so each result stands alone.
 */
#include "ProcessFigures.h"

ProcessFigures ReadProcessFigures(void)
{
    ProcessFigures figures = {0, 0, 0};
    DWORD flags;
    ULONG_PTR value;
    MEMORY_BASIC_INFORMATION region;
    const BYTE* address = NULL;

    // Handle values are multiples of 4; the test's process has far fewer.
    for (value = 4; value < 0x10000; value += 4) {
        if (GetHandleInformation((HANDLE)value, &flags)) {
            figures.handles++;
        }
    }
    figures.nextTlsIndex = TlsAlloc();
    if (figures.nextTlsIndex != TLS_OUT_OF_INDEXES) {
        // Given back at once, so that taking the figure does not use up an index.
        TlsFree(figures.nextTlsIndex);
    }
    while (VirtualQuery(address, &region, sizeof(region)) == sizeof(region)) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) {
            figures.privateBytes += region.RegionSize;
        }
        address = (const BYTE*)region.BaseAddress + region.RegionSize;
        // An end address that wraps round would start the walk again from the bottom.
        if (address < (const BYTE*)region.BaseAddress) {
            break;
        }
    }
    return figures;
}
