// The doubles' names and the tests' texts are ASCII; Windows calls take WCHAR text.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

#include "common/Platform.h"

namespace testsupport {

// `ascii` as WCHAR text, one code unit per character.
inline std::basic_string<WCHAR> WideFromAscii(const std::string& ascii)
{
    std::basic_string<WCHAR> wide;
    wide.reserve(ascii.size());
    for (const char c : ascii) {
        wide.push_back(static_cast<WCHAR>(static_cast<unsigned char>(c)));
    }
    return wide;
}

// Copies as much of `name` as fits, always terminated.
template <std::size_t N>
void CopyWideName(const std::string& name, WCHAR (&target)[N])
{
    static_assert(N > 0);
    const std::basic_string<WCHAR> wide = WideFromAscii(name);
    const std::size_t count = std::min(wide.size(), N - 1);
    std::copy_n(wide.begin(), count, target);
    target[count] = 0;
}

}  // namespace testsupport
