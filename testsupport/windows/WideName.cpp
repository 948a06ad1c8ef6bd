/*
 * Widens a name byte by byte; going through unsigned char keeps 0xE9 as 0x00E9 instead of
 * sign-extending it.
 */
#include "testsupport/windows/WideName.h"

namespace testsupport::windows {

std::wstring WideName(const std::string& name)
{
    std::wstring wide;
    wide.reserve(name.size());
    for (const char c : name) {
        wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    }
    return wide;
}

}  // namespace testsupport::windows
