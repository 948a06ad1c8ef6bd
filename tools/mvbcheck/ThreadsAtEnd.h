// The threads that the checked COM servers started, waited for before
// mvbcheck ends.
#pragma once

#include "common/Platform.h"

namespace mvbcheck {

// Waits up to `milliseconds` until no thread of this process but the caller
// is left; a thread still running then is left to the process's end.
void WaitForOtherThreads(DWORD milliseconds);

}  // namespace mvbcheck
