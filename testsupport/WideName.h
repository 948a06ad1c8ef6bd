// The doubles' names are ASCII; DirectShow hands names out as WCHAR text.
#pragma once

#include <cstddef>
#include <string>

#include "common/Platform.h"

namespace testsupport {

// Copies as much of `name` as fits, always terminated.
template <std::size_t N>
void CopyWideName(const std::string& name, WCHAR (&target)[N])
{
    std::size_t i = 0;
    for (; i + 1 < N && i < name.size(); ++i) {
        target[i] = static_cast<WCHAR>(static_cast<unsigned char>(name[i]));
    }
    target[i] = 0;
}

}  // namespace testsupport
