// The host build's stand-in for the Windows SDK headers.
#pragma once

#include "hostplatform/Com.h"
#include "hostplatform/Guid.h"
#include "hostplatform/System.h"
#include "hostplatform/Types.h"
