// An application with one plugin: it loads the plugin, has it open its graph,
// and exits through ExitProcess with the plugin still holding the graph.
// Argument: where the handler's worker is to be at the exit (WorkerAt).
#include <cstdio>
#include <cstdlib>

#include "common/Platform.h"
#include "tests/wine/processexit/ExitPlugin.h"

int main(int argc, char** argv)
{
    using namespace tests::processexit;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <where the worker is at the exit>\n", argv[0]);
        return 2;
    }
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
        std::fprintf(stderr, "[ failed   ] CoInitializeEx\n");
        return 2;
    }
    const HMODULE plugin = LoadLibraryW(L"mvb_exit_plugin.dll");
    OpenGraphFunction openGraph = nullptr;
    if (plugin != nullptr) {
        openGraph =
            reinterpret_cast<OpenGraphFunction>(reinterpret_cast<void*>(GetProcAddress(plugin, OPEN_GRAPH_EXPORT)));
    }
    if (openGraph == nullptr) {
        std::fprintf(stderr, "[ failed   ] loading the plugin: error %lu\n",
                     static_cast<unsigned long>(GetLastError()));
        return 2;
    }
    const long opened = openGraph(std::atoi(argv[1]));
    if (opened != 0) {
        std::fprintf(stderr, "[ failed   ] the plugin's graph: 0x%08lX\n", static_cast<unsigned long>(opened));
        return 2;
    }
    std::fprintf(stderr, "[ exiting  ] the process, through ExitProcess\n");
    std::fflush(stderr);
    ExitProcess(EXIT_CODE);
}
