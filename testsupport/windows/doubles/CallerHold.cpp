#include "testsupport/windows/doubles/CallerHold.h"

namespace testsupport::windows {
namespace {

// A held caller goes on by itself after this, so that a test that fails
// never leaves a thread stuck in a double.
constexpr DWORD LONGEST_HOLD_MS = 30000;

}  // namespace

CallerHold::CallerHold()
    : held(CreateEventA(nullptr, TRUE, FALSE, nullptr)), letGo(CreateEventA(nullptr, TRUE, FALSE, nullptr))
{
}

CallerHold::~CallerHold()
{
    CloseHandle(held);
    CloseHandle(letGo);
}

void CallerHold::Arm()
{
    armingThread.store(GetCurrentThreadId());
    armed.store(true);
}

void CallerHold::Hold()
{
    if (GetCurrentThreadId() == armingThread.load() || !armed.exchange(false)) {
        return;
    }
    heldThread.store(GetCurrentThreadId());
    SetEvent(held);
    WaitForSingleObject(letGo, LONGEST_HOLD_MS);
}

bool CallerHold::WaitUntilHeld(DWORD milliseconds) const
{
    return WaitForSingleObject(held, milliseconds) == WAIT_OBJECT_0;
}

void CallerHold::LetGo()
{
    SetEvent(letGo);
}

}  // namespace testsupport::windows
