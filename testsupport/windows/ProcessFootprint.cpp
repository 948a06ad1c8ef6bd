/*
 * Measures what the current process holds at one moment: its open handles, the TLS index handed
 * out next, and its committed private memory. TakeProcessFootprint runs the three measurements in
 * turn, and Describe turns the result into one line of text. The TLS probe gives back the slot it
 * takes.
 */
#include "testsupport/windows/ProcessFootprint.h"

#include <winternl.h>

#include <cstdint>
#include <vector>

namespace testsupport::windows {
namespace {

// The layout that SystemHandleInformation returns: a count, then one entry
// per handle of every process.
struct HandleEntry {
    USHORT processId;
    USHORT creatorBackTraceIndex;
    UCHAR objectTypeIndex;
    UCHAR attributes;
    USHORT handleValue;
    PVOID object;
    ULONG grantedAccess;
};
struct HandleTable {
    ULONG count;
    // Declared with one element, but count entries lie one after another in the buffer.
    HandleEntry entries[1];
};

constexpr NTSTATUS INFO_LENGTH_MISMATCH = static_cast<NTSTATUS>(0xC0000004u);

long CountOwnHandles()
{
    std::vector<unsigned char> buffer(64 * 1024);
    NTSTATUS status = 0;
    // The table can grow between two calls, so the size is retried up to eight times.
    for (int attempt = 0; attempt < 8; ++attempt) {
        ULONG needed = 0;
        status = NtQuerySystemInformation(SystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()),
                                          &needed);
        if (status != INFO_LENGTH_MISMATCH) {
            break;
        }
        // The extra 4096 bytes leave room for handles opened meanwhile: a needed size of 100000
        // gives 104096. If the reported size is no larger than the buffer, the buffer doubles,
        // from 65536 to 131072.
        buffer.resize(needed > buffer.size() ? needed + 4096 : buffer.size() * 2);
    }
    if (!NT_SUCCESS(status)) {
        // A failed query gives -1, which no real count can be.
        return -1;
    }
    const auto* table = reinterpret_cast<const HandleTable*>(buffer.data());
    // The table holds 16 bits of the process id.
    const auto self = static_cast<USHORT>(GetCurrentProcessId());
    long count = 0;
    for (ULONG i = 0; i < table->count; ++i) {
        count += table->entries[i].processId == self ? 1 : 0;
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
    // Steps from region to region; a VirtualQuery that returns 0 ends the walk with the total so
    // far.
    while (address < end && VirtualQuery(reinterpret_cast<LPCVOID>(address), &region, sizeof(region)) != 0) {
        // Reserved or free ranges, mapped files and loaded images are left out.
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

}  // namespace testsupport::windows
