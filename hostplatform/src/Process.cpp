// The calling process, and COM's task memory: what one side allocates for
// the other to free, counted so that a test sees a block nobody freed.
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "Internal.h"

namespace {

std::atomic<int> g_outstandingTaskMemory{0};

}  // namespace

DWORD GetCurrentProcessId()
{
    hostplatform::internal::InjectedFault(hostplatform::HostFunction::GetCurrentProcessId);
    return static_cast<DWORD>(getpid());
}

LPVOID CoTaskMemAlloc(SIZE_T bytes)
{
    void* memory = std::malloc(bytes == 0 ? 1 : bytes);
    if (memory != nullptr) {
        ++g_outstandingTaskMemory;
    }
    return memory;
}

void CoTaskMemFree(LPVOID memory)
{
    hostplatform::internal::InjectedFault(hostplatform::HostFunction::CoTaskMemFree);
    if (memory != nullptr) {
        --g_outstandingTaskMemory;
        std::free(memory);
    }
}

namespace hostplatform {

int OutstandingTaskMemory()
{
    return g_outstandingTaskMemory.load();
}

}  // namespace hostplatform
