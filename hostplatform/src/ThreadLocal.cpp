// Dynamic thread-local storage. Each slot carries a generation that TlsFree
// moves on, so that a value a thread stored before the slot was freed reads
// as null afterwards, on that thread too, as on Windows.
#include <array>

#include "Internal.h"

namespace hostplatform {
namespace {

constexpr std::size_t SLOT_COUNT = 64;

struct SlotTable {
    std::mutex mutex;
    std::array<bool, SLOT_COUNT> inUse{};
    std::array<std::uint64_t, SLOT_COUNT> generation{};
};

SlotTable& Slots()
{
    static auto* table = new SlotTable;
    return *table;
}

struct ThreadValue {
    std::uint64_t generation = 0;
    LPVOID value = nullptr;
};
thread_local std::array<ThreadValue, SLOT_COUNT> t_values{};

// The slot's generation while it is allocated; nothing for an index that is not.
std::optional<std::uint64_t> LiveGeneration(DWORD index)
{
    if (index >= SLOT_COUNT) {
        return std::nullopt;
    }
    SlotTable& table = Slots();
    std::lock_guard<std::mutex> guard(table.mutex);
    if (!table.inUse.at(index)) {
        return std::nullopt;
    }
    return table.generation.at(index);
}

}  // namespace
}  // namespace hostplatform

DWORD TlsAlloc()
{
    if (auto error = hostplatform::internal::InjectedFault(hostplatform::HostFunction::TlsAlloc)) {
        SetLastError(*error);
        return TLS_OUT_OF_INDEXES;
    }
    hostplatform::SlotTable& table = hostplatform::Slots();
    std::lock_guard<std::mutex> guard(table.mutex);
    for (std::size_t index = 0; index < hostplatform::SLOT_COUNT; ++index) {
        if (!table.inUse.at(index)) {
            table.inUse.at(index) = true;
            ++table.generation.at(index);
            return static_cast<DWORD>(index);
        }
    }
    SetLastError(ERROR_NO_MORE_ITEMS);
    return TLS_OUT_OF_INDEXES;
}

BOOL TlsFree(DWORD index)
{
    hostplatform::SlotTable& table = hostplatform::Slots();
    std::lock_guard<std::mutex> guard(table.mutex);
    if (index >= hostplatform::SLOT_COUNT || !table.inUse.at(index)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    table.inUse.at(index) = false;
    ++table.generation.at(index);
    return TRUE;
}

LPVOID TlsGetValue(DWORD index)
{
    const auto generation = hostplatform::LiveGeneration(index);
    if (!generation) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Windows clears the last error on success, so that a null value can be
    // told from a failure.
    SetLastError(ERROR_SUCCESS);
    const hostplatform::ThreadValue& slot = hostplatform::t_values.at(index);
    return slot.generation == *generation ? slot.value : nullptr;
}

BOOL TlsSetValue(DWORD index, LPVOID value)
{
    const auto generation = hostplatform::LiveGeneration(index);
    if (!generation) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    hostplatform::t_values.at(index) = {*generation, value};
    return TRUE;
}
