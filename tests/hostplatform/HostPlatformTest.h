// Fixture and owners shared by the host platform's tests.
#pragma once

#include <gtest/gtest.h>

#include <utility>

#include "hostplatform/TestHooks.h"

namespace hostplatform_tests {

// Every test starts from a clean platform and leaves the clock real.
class HostPlatformTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        hostplatform::TestClock::Disable();
        hostplatform::Reset();
    }
    void TearDown() override { hostplatform::TestClock::Disable(); }
};

// Closes an event or thread handle on every way out of a test.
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

// Closes an opened or created registry key on every way out of a test.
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

}  // namespace hostplatform_tests
