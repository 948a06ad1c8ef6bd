#include "tests/wine/LoaderLock.h"

namespace tests {
namespace {

using LockLoaderLock = LONG(NTAPI*)(ULONG flags, ULONG* disposition, ULONG_PTR* cookie);
using UnlockLoaderLock = LONG(NTAPI*)(ULONG flags, ULONG_PTR cookie);

// Through void(*)(), the one function type that any other converts to
// without a warning.
template <typename Function>
Function NtdllEntry(const char* name)
{
    return reinterpret_cast<Function>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), name)));
}

constexpr LONG STATUS_PROCEDURE_NOT_FOUND = static_cast<LONG>(0xC000007A);

}  // namespace

LoaderLock::LoaderLock()
{
    const auto lock = NtdllEntry<LockLoaderLock>("LdrLockLoaderLock");
    status = lock == nullptr ? STATUS_PROCEDURE_NOT_FOUND : lock(0, nullptr, &cookie);
}

LoaderLock::~LoaderLock()
{
    if (status == 0) {
        NtdllEntry<UnlockLoaderLock>("LdrUnlockLoaderLock")(0, cookie);
    }
}

}  // namespace tests
