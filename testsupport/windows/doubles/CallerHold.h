// A gate a double puts in one of its methods: once armed, it holds the next
// caller from another thread than the arming one until the test lets it go,
// so that the test can act while the handler's worker sits inside that call.
#pragma once

#include <atomic>

#include "common/Platform.h"

namespace testsupport::windows {

class CallerHold {
public:
    CallerHold();
    ~CallerHold();
    CallerHold(const CallerHold&) = delete;
    CallerHold& operator=(const CallerHold&) = delete;

    // The next caller of Hold from another thread is held.
    void Arm();
    // Holds the caller if armed for it; the arming thread passes at once,
    // as it would otherwise hold itself.
    void Hold();
    // True once a caller is held (within `milliseconds`).
    bool WaitUntilHeld(DWORD milliseconds) const;
    // Lets the held caller go on.
    void LetGo();
    // The thread held last, or 0 before one was.
    DWORD HeldThread() const { return heldThread.load(); }

private:
    std::atomic<DWORD> armingThread{0};
    std::atomic<bool> armed{false};
    std::atomic<DWORD> heldThread{0};
    HANDLE held;
    HANDLE letGo;
};

}  // namespace testsupport::windows
