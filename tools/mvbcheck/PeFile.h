// What the file at the registered path is, read from its bytes without
// loading it: a PE image or not, its machine, whether it is a DLL, the names
// it exports and where it forwards them. An ARM64X image has two views: the
// native one an ARM64 process loads, and the EC one an x64 process loads on
// ARM64 Windows, which the image's ARM64X relocations make of the first.
#pragma once

#include <map>
#include <set>
#include <string>

#include "common/Platform.h"

namespace mvbcheck {

struct PeFacts {
    bool isPe = false;
    WORD machine = 0;  // IMAGE_FILE_MACHINE_AMD64, IMAGE_FILE_MACHINE_I386, ...
    bool isDll = false;
    bool isArm64x = false;  // the raw machine is ARM64 and the image has hybrid metadata
    std::set<std::string> exports;
    std::map<std::string, std::string> forwards;  // export name -> "module.name"
};

inline constexpr WORD MACHINE_ARM64 = 0xAA64;

enum class PeView { Native, Ec };

// False when the file cannot be read (`error` says why); otherwise true, with
// isPe false for a file that is no PE image. PeView::Ec reads an ARM64X
// image as an x64 process sees it (any other image as it is).
bool ReadPeFacts(const std::wstring& path, PeFacts& facts, DWORD& error, PeView view = PeView::Native);

std::wstring MachineName(WORD machine);

}  // namespace mvbcheck
