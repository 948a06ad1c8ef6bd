// The main job: the registered DLL at work in a filter graph, as a user of
// the capture device would have it, with a scripted driver. Exits 0 only when
// everything went as the script calls for, so it doubles as a smoke test.
#include <cstdio>
#include <string>

#include "FailedCreation.h"
#include "HresultName.h"
#include "RelayDemo.h"
#include "testsupport/windows/doubles/KsIdentifiers.h"
#include "testsupport/windows/harness/ComApartment.h"
#include "testsupport/windows/harness/RegisteredServers.h"

namespace {

// The demo reaches the DLL only as an application would, through the
// registry: without both registrations there is nothing to show.
bool Registered()
{
    using namespace testsupport::windows;
    InterfaceHandlerEntry handler{};
    const HRESULT handlerKey = FindInterfaceHandler(DRIVER_STATE_SET, &handler);
    std::wstring path;
    const HRESULT classKey = FindInprocServer(DRIVER_STATE_SET, &path);
    if (SUCCEEDED(handlerKey) && SUCCEEDED(classKey)) {
        return true;
    }
    std::printf("The handler is not registered for this architecture (interface-handler key: %s, class key: %s).\n"
                "Register it first: regsvr32 orvmvb.dll, with the regsvr32 of the same architecture.\n",
                demo::HresultName(handlerKey).c_str(), demo::HresultName(classKey).c_str());
    return false;
}

// --trace or --trace=<level>: the handler's trace for this run (level 1 when
// none is given). Anything else is refused.
bool ParseArguments(int argc, char** argv, DWORD* traceLevel)
{
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index];
        if (argument == "--trace") {
            *traceLevel = 1;
        } else if (argument.rfind("--trace=", 0) == 0 && argument.size() > 8 && argument.size() <= 12 &&
                   argument.find_first_not_of("0123456789", 8) == std::string::npos) {
            *traceLevel = static_cast<DWORD>(std::stoul(argument.substr(8)));
        } else {
            std::printf("usage: mvb_demo [--trace[=level]]\n");
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    DWORD traceLevel = 0;
    if (!ParseArguments(argc, argv, &traceLevel)) {
        return 2;
    }
    std::printf("Orvantek Macrovision Broadcast Handler, %d-bit, in Wine's filter graph\n\n",
                static_cast<int>(sizeof(void*) * 8));
    const testsupport::windows::ComApartment apartment(COINIT_MULTITHREADED);
    if (FAILED(apartment.Result())) {
        std::printf("CoInitializeEx failed: %s\n", demo::HresultName(apartment.Result()).c_str());
        return 2;
    }
    if (!Registered()) {
        return 2;
    }
    const bool failuresShown = demo::ShowFailedCreations();
    const demo::Outcome outcome = demo::RunRelayDemo(traceLevel);
    if (outcome == demo::Outcome::NotSetUp) {
        return 2;
    }
    const bool ok = failuresShown && outcome == demo::Outcome::AsScripted;
    std::printf("\n%s\n", ok ? "Result: relayed as scripted; everything given back."
                             : "Result: NOT as scripted (see the lines marked !! and NO above).");
    return ok ? 0 : 1;
}
