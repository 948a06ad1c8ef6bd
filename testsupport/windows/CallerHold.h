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
    // Only the next call of Hold on thread `thread` is held.
    void ArmFor(DWORD thread);
    // Holds the caller if armed for it; the arming thread passes at once,
    // as it would otherwise hold itself.
    void Hold();
    // True once a caller is held (within `milliseconds`).
    bool WaitUntilHeld(DWORD milliseconds) const;
    // Lets the held caller go on.
    void LetGo();

private:
    std::atomic<DWORD> armingThread{0};
    std::atomic<DWORD> heldThread{0};  // 0: any thread but the arming one
    std::atomic<bool> armed{false};
    HANDLE held;
    HANDLE letGo;
};

}  // namespace testsupport::windows
