// What the file at the registered path is, read from its bytes without
// loading it: a PE image or not, its machine, whether it is a DLL, and the
// names it exports.
#pragma once

#include <set>
#include <string>

#include "common/Platform.h"

namespace mvbcheck {

struct PeFacts {
    bool isPe = false;
    WORD machine = 0;  // IMAGE_FILE_MACHINE_AMD64, IMAGE_FILE_MACHINE_I386, ...
    bool isDll = false;
    std::set<std::string> exports;
};

// False when the file cannot be read (`error` says why); otherwise true, with
// isPe false for a file that is no PE image.
bool ReadPeFacts(const std::wstring& path, PeFacts& facts, DWORD& error);

std::wstring MachineName(WORD machine);

}  // namespace mvbcheck
