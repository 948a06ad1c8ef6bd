#pragma once

#include <new>
#include <utility>

#include "common/Platform.h"

namespace orvantek {

// Every object the product allocates goes through here, so that the host
// build can count allocations and make one fail.
template <typename T, typename... Args>
T* NewNoThrow(Args&&... args)
{
#ifndef _WIN32
    if (!hostplatform::AllowAllocation(sizeof(T))) {
        return nullptr;
    }
#endif
    return new (std::nothrow) T(std::forward<Args>(args)...);
}

}  // namespace orvantek
