// An HRESULT as support reads it: its code, and what it means.
#pragma once

#include <string>

#include "common/Platform.h"

namespace mvbcheck {

// "0x8000000A": a 32-bit word as eight hexadecimal digits.
std::wstring HexText(ULONG word);
// "0x80070005".
std::wstring HresultText(HRESULT result);
// "0x8007001F (A device attached to the system is not functioning.)"
std::wstring HresultMeaning(HRESULT result);

}  // namespace mvbcheck
