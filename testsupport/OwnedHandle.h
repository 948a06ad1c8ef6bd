// Sole owner of a kernel handle: closes it at the end of its scope, or when
// Close() says so and reports what CloseHandle answered. Portable: it uses
// only the Win32 surface. Registry keys have the product's owner,
// orvantek::RegistryKey.
#pragma once

#include <cstdint>
#include <utility>

#include "common/Platform.h"

namespace testsupport {

class OwnedHandle {
public:
    explicit OwnedHandle(HANDLE handle = nullptr) : owned(handle) {}
    OwnedHandle(OwnedHandle&& other) noexcept : owned(std::exchange(other.owned, nullptr)) {}
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    OwnedHandle& operator=(OwnedHandle&&) = delete;
    ~OwnedHandle() { Close(); }

    HANDLE Get() const { return owned; }
    explicit operator bool() const { return Owns(owned); }
    BOOL Close() { return Owns(owned) ? CloseHandle(std::exchange(owned, nullptr)) : TRUE; }

private:
    // Null, and the -1 that CreateToolhelp32Snapshot and CreateFile fail with, own nothing.
    static bool Owns(HANDLE handle) { return handle != nullptr && reinterpret_cast<std::intptr_t>(handle) != -1; }

    HANDLE owned;
};

}  // namespace testsupport
