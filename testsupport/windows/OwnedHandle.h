// Sole owner of a kernel handle: closes it at the end of its scope.
#pragma once

#include "common/Platform.h"

namespace testsupport::windows {

class OwnedHandle {
public:
    explicit OwnedHandle(HANDLE handle = nullptr) : owned(handle) {}
    ~OwnedHandle()
    {
        if (owned != nullptr && owned != INVALID_HANDLE_VALUE) {
            CloseHandle(owned);
        }
    }
    OwnedHandle(OwnedHandle&& other) noexcept : owned(other.owned) { other.owned = nullptr; }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    OwnedHandle& operator=(OwnedHandle&&) = delete;

    HANDLE Get() const { return owned; }

private:
    HANDLE owned;
};

}  // namespace testsupport::windows
