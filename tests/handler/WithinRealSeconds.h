#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace tests {

// Waits in real time, since the test clock's waits are virtual: true once
// `condition` holds, false after 10 s.
inline bool WithinRealSeconds(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace tests
