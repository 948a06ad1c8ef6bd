// The one test hook that product code calls itself (common/Allocation.h), so
// it comes with the Win32 surface through common/Platform.h and not with the
// other hooks.
#pragma once

#include <cstddef>

namespace hostplatform {

// Counts the call and answers false when an injected Allocation fault says so.
bool AllowAllocation(std::size_t bytes);

}  // namespace hostplatform
