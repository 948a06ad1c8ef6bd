// Owners of the handles and registry keys a test opens, closed on every way
// out of it. Portable: they use only the Win32 surface.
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

class ScopedKey {
public:
    ScopedKey() = default;
    ScopedKey(const ScopedKey&) = delete;
    ScopedKey& operator=(const ScopedKey&) = delete;
    ~ScopedKey() { Close(); }

    HKEY Get() const { return key_; }
    PHKEY Out()
    {
        Close();
        return &key_;
    }
    LONG Close() { return key_ == nullptr ? ERROR_SUCCESS : RegCloseKey(std::exchange(key_, nullptr)); }

private:
    HKEY key_ = nullptr;
};

}  // namespace platform_contract
