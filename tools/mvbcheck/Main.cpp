// mvbcheck: checks, without changing anything, that the Orvantek Macrovision
// Broadcast Handler is installed right for applications of this program's
// architecture, and reports what it sees of the other architecture.
// Exit code: 0 when every check passed, 1 otherwise, 2 for a wrong command line.
#include <cstdio>
#include <cwchar>

#include "InstallationCheck.h"
#include "Report.h"

int wmain(int argc, wchar_t** argv)
{
    if (argc > 1) {
        const bool help = std::wcscmp(argv[1], L"/?") == 0 || std::wcscmp(argv[1], L"--help") == 0;
        std::fwprintf(help ? stdout : stderr,
                      L"usage: mvbcheck\n"
                      L"Checks the Orvantek Macrovision Broadcast Handler for %ls applications and reads the other\n"
                      L"architecture's registration. Run mvbcheck of both architectures on 64-bit Windows.\n",
                      mvbcheck::OwnArchitecture().name);
        return help ? 0 : 2;
    }
    mvbcheck::Report report;
    std::wprintf(L"mvbcheck %ls (%ls): Orvantek Macrovision Broadcast Handler for %ls applications\n", MVB_VERSION_TEXT,
                 mvbcheck::OwnArchitecture().name, mvbcheck::OwnArchitecture().name);
    mvbcheck::CheckInstallation(report);
    report.Summary();
    return report.AllPassed() ? 0 : 1;
}
