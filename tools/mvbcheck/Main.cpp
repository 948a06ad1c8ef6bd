// mvbcheck: checks, without changing anything, that the Orvantek Macrovision
// Broadcast Handler is installed right for applications of this program's
// architecture, and reports what it sees of the other architecture.
// With --live it checks the capture devices instead (see LiveCheck.h).
// Exit code: 0 when every check passed, 1 otherwise, 2 for a wrong command line.
#include <cstdio>
#include <cwchar>

#include "InstallationCheck.h"
#include "LiveCheck.h"
#include "Report.h"

int wmain(int argc, wchar_t** argv)
{
    bool live = false;
    mvbcheck::LiveCheckOptions liveOptions;
    for (int i = 1; i < argc; ++i) {
        if (std::wcscmp(argv[i], L"--live") == 0) {
            live = true;
            continue;
        }
        if (std::wcscmp(argv[i], L"--graph") == 0) {
            live = true;
            liveOptions.previewGraph = true;
            continue;
        }
        const bool help = std::wcscmp(argv[i], L"/?") == 0 || std::wcscmp(argv[i], L"--help") == 0;
        std::fwprintf(help ? stdout : stderr,
                      L"usage: mvbcheck [--live [--graph]]\n"
                      L"Checks the Orvantek Macrovision Broadcast Handler for %ls applications and reads the other\n"
                      L"architecture's registration. Run mvbcheck of both architectures on 64-bit Windows.\n"
                      L"  --live   opens each video capture device as an application does: is the handler loaded,\n"
                      L"           which file serves it, and what the driver reports\n"
                      L"  --graph  with --live, also renders each device's preview and lists what the level reaches\n"
                      L"           (waits one poll, 6 s)\n",
                      mvbcheck::OwnArchitecture().name);
        return help ? 0 : 2;
    }
    if (live) {
        mvbcheck::Report report;
        std::wprintf(L"mvbcheck %ls (%ls): live check of the video capture devices for %ls applications\n",
                     MVB_VERSION_TEXT, mvbcheck::OwnArchitecture().name, mvbcheck::OwnArchitecture().name);
        const bool handlerRead = mvbcheck::CheckDevicesLive(report, liveOptions);
        report.Summary();
        return handlerRead && report.AllPassed() ? 0 : 1;
    }
    mvbcheck::Report report;
    std::wprintf(L"mvbcheck %ls (%ls): Orvantek Macrovision Broadcast Handler for %ls applications\n", MVB_VERSION_TEXT,
                 mvbcheck::OwnArchitecture().name, mvbcheck::OwnArchitecture().name);
    mvbcheck::CheckInstallation(report);
    report.Summary();
    return report.AllPassed() ? 0 : 1;
}
