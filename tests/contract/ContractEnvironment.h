// The few places where the contract tests must set up the host layer and the
// real system differently. Only the set-up differs; every expectation in the
// tests is the same for both.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/Platform.h"

namespace tests {

// Identifies this process among test programs sharing one registry (Wine
// prefix) under ctest -j.
std::uint32_t ProcessId();

// True when running under Wine rather than Windows; used only beside a case
// where Wine is known to differ from Windows.
bool RunningUnderWine();

// While it lives, COM counts as not initialised on the calling thread. On
// Windows that is the state of a thread that never called CoInitializeEx (the
// tests never do); the host layer counts COM as initialised by default, as a
// product DLL finds it inside its host application, so it is switched off.
class ComNotInitialised {
public:
    ComNotInitialised();
    ~ComNotInitialised();
    ComNotInitialised(const ComNotInitialised&) = delete;
    ComNotInitialised& operator=(const ComNotInitialised&) = delete;
};

// Collects, while it lives, what this process writes with OutputDebugStringA.
class DebugOutputLines {
public:
    DebugOutputLines();
    ~DebugOutputLines();
    DebugOutputLines(const DebugOutputLines&) = delete;
    DebugOutputLines& operator=(const DebugOutputLines&) = delete;

    bool Active() const;
    std::vector<std::string> Lines() const;

private:
    struct Capture;
    std::unique_ptr<Capture> capture;
};

}  // namespace tests
