// The threads of this program other than the caller, waited for at its end.
#pragma once

#include <string>
#include <vector>

#include "common/Platform.h"

namespace testsupport::windows {

struct ThreadAtExit {
    DWORD id = 0;
    std::string start;  // "module+0xoffset" of the thread's start routine, when known
};

// Waits up to `milliseconds` until no thread but the caller is left in this
// process (threads started while waiting count too); answers those still
// running then.
std::vector<ThreadAtExit> WaitForOtherThreads(DWORD milliseconds);

}  // namespace testsupport::windows
