// The doubles' names and the tests' texts are ASCII; Windows calls take WCHAR
// text, which is wchar_t there and char16_t on the host, so neither L"" nor
// u"" literals serve both builds.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "common/Platform.h"

namespace testsupport {

using WideString = std::basic_string<WCHAR>;

// `ascii` as WCHAR text, one code unit per character.
inline WideString WideFromAscii(const std::string& ascii)
{
    WideString wide;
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
    const WideString wide = WideFromAscii(name);
    const std::size_t count = std::min(wide.size(), N - 1);
    std::copy_n(wide.begin(), count, target);
    target[count] = 0;
}

// The bytes of a REG_SZ value of `text`: its code units and the terminator.
inline std::vector<BYTE> TextValueBytes(const WideString& text)
{
    const auto* begin = reinterpret_cast<const BYTE*>(text.c_str());
    return std::vector<BYTE>(begin, begin + (text.size() + 1) * sizeof(WCHAR));
}

}  // namespace testsupport
