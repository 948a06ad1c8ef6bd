#pragma once

#include <string>

#include "common/Platform.h"

namespace demo {

// "S_OK", "E_OUTOFMEMORY (0x8007000E)", or the bare code when unnamed.
std::string HresultName(HRESULT result);

}  // namespace demo
