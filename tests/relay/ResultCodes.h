// Result codes the tests answer with where only their kind matters.
#pragma once

#include "common/Platform.h"

namespace tests {

// A success code that is neither S_OK nor S_FALSE.
inline constexpr HRESULT OTHER_SUCCESS = static_cast<HRESULT>(0x00040002);

}  // namespace tests
