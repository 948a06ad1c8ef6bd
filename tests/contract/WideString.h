// Wide text in the tests of both builds: the host's WCHAR is char16_t, so
// neither L"" nor u"" literals serve both.
#pragma once

#include <cstring>
#include <string>

#include "common/Platform.h"

namespace platform_contract {

using WideString = std::basic_string<WCHAR>;

// ASCII only: each byte becomes one UTF-16 unit.
inline WideString Wide(const std::string& ascii)
{
    return WideString(ascii.begin(), ascii.end());
}

}  // namespace platform_contract
