// Owner of the handles a test opens, closed on every way out of it. Portable:
// it uses only the Win32 surface. Registry keys have the product's owner,
// orvantek::RegistryKey.
#pragma once

#include <utility>

#include "common/Platform.h"

namespace platform_contract {

class ScopedHandle {
public:
    explicit ScopedHandle(HANDLE handle = nullptr) : handle_(handle) {}
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    ~ScopedHandle() { Close(); }

    HANDLE Get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    BOOL Close() { return handle_ == nullptr ? TRUE : CloseHandle(std::exchange(handle_, nullptr)); }

private:
    HANDLE handle_;
};

}  // namespace platform_contract
