// What a module can leave behind in this process when it is unloaded: kernel
// handles, thread-local storage slots and committed private memory, each
// counted in a way that Wine answers truthfully (its GetProcessHandleCount
// answers 0 and its PrivateUsage is 0).
#pragma once

#include <cstddef>
#include <string>

#include "common/Platform.h"

namespace tests {

struct ProcessFootprint {
    // Handles open in this process.
    long handles = -1;
    // The TLS index that a fresh TlsAlloc returns (the lowest free one): it
    // rises by one for every slot that is allocated and never freed.
    DWORD nextTlsIndex = TLS_OUT_OF_INDEXES;
    // Committed MEM_PRIVATE bytes over the whole address space.
    std::size_t committedPrivateBytes = 0;
};

ProcessFootprint TakeProcessFootprint();

std::string Describe(const ProcessFootprint& footprint);

}  // namespace tests
