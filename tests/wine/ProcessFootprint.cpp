#include "tests/wine/ProcessFootprint.h"

#include <cstdint>

namespace tests {
namespace {

// Each handle value of this process, probed in the process's own table. Not
// NtQuerySystemInformation(SystemHandleInformation): Wine 8's server walks
// every process's table for it and, on a table without handles (a process
// being started), reads past its end and dies by SIGSEGV, which leaves every
// program of the prefix waiting forever. Handles take the lowest free slot,
// so a long run of free slots means none follows.
long CountOwnHandles()
{
    constexpr UINT_PTR HANDLE_STEP = 4;
    constexpr UINT_PTR FREE_SLOTS_AFTER_THE_LAST = 4096;
    long count = 0;
    UINT_PTR freeInARow = 0;
    for (UINT_PTR value = HANDLE_STEP; freeInARow < FREE_SLOTS_AFTER_THE_LAST; value += HANDLE_STEP) {
        DWORD flags = 0;
        // Handle values are probed by number.
        // NOLINTNEXTLINE(performance-no-int-to-ptr)
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags) != FALSE) {
            ++count;
            freeInARow = 0;
        } else {
            ++freeInARow;
        }
    }
    return count;
}

DWORD NextTlsIndex()
{
    const DWORD index = TlsAlloc();
    if (index != TLS_OUT_OF_INDEXES) {
        TlsFree(index);
    }
    return index;
}

std::size_t CommittedPrivateBytes()
{
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    std::size_t total = 0;
    auto address = reinterpret_cast<std::uintptr_t>(system.lpMinimumApplicationAddress);
    const auto end = reinterpret_cast<std::uintptr_t>(system.lpMaximumApplicationAddress);
    MEMORY_BASIC_INFORMATION region{};
    // The walk steps through the address space by number.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    while (address < end && VirtualQuery(reinterpret_cast<LPCVOID>(address), &region, sizeof(region)) != 0) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) {
            total += region.RegionSize;
        }
        address = reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize;
    }
    return total;
}

}  // namespace

ProcessFootprint TakeProcessFootprint()
{
    ProcessFootprint footprint;
    footprint.handles = CountOwnHandles();
    footprint.nextTlsIndex = NextTlsIndex();
    footprint.committedPrivateBytes = CommittedPrivateBytes();
    return footprint;
}

std::string Describe(const ProcessFootprint& footprint)
{
    return std::to_string(footprint.handles) + " handles, next TLS index " + std::to_string(footprint.nextTlsIndex) +
           ", " + std::to_string(footprint.committedPrivateBytes / 1024) + " KiB committed private";
}

}  // namespace tests
