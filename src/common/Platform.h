// The one include through which product code reaches the platform: the
// Windows SDK in the product build, the project's own layer in the host build.
#pragma once

#ifdef _WIN32
#include <windows.h>
#include <ole2.h>
#include <strmif.h>
#include <vfwmsgs.h>
#else
#include "hostplatform/AllocationGate.h"
#include "hostplatform/Win32.h"
#endif
