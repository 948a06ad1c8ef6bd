// A thread routine that waits at a gate until the test opens it, so that a
// test can observe a thread that is still running and then let it end.
#pragma once

#include <atomic>

#include "common/Platform.h"

namespace testsupport {

struct Gate {
    HANDLE release;
    std::atomic<bool> ran{false};
};

// Waits on `release`, records that it ran and ends with exit code 42.
inline DWORD WINAPI WaitAtGate(LPVOID parameter)
{
    auto* gate = static_cast<Gate*>(parameter);
    WaitForSingleObject(gate->release, INFINITE);
    gate->ran = true;
    return 42;
}

}  // namespace testsupport
