// The checks of one architecture's installation: the shared interface-handler
// key, this architecture's class registration, the registered file, and the
// handler created through the COM loader. Reads only; writes nothing.
#pragma once

#include "Report.h"
#include "common/Platform.h"

namespace mvbcheck {

struct Architecture {
    const wchar_t* name;       // "64-bit"
    const wchar_t* folder;     // package folder of its files: "x64"
    WORD machine;              // IMAGE_FILE_MACHINE_*
    REGSAM view;               // KEY_WOW64_64KEY / KEY_WOW64_32KEY
    const wchar_t* systemDir;  // where its DLL is installed: "System32", "SysWOW64"
};

// This program's own architecture, and the other one (null on 32-bit Windows).
const Architecture& OwnArchitecture();
const Architecture* OtherArchitecture();

void CheckInstallation(Report& report);

}  // namespace mvbcheck
