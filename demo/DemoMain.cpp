// The main job: the registered DLL at work in a filter graph, as a user of
// the capture device would have it, with a scripted driver. Exits 0 only when
// everything went as the script calls for, so it doubles as a smoke test.
#include <cstdio>

#include "FailedCreation.h"
#include "HresultText.h"
#include "RelayDemo.h"
#include "testsupport/windows/ComApartment.h"
#include "testsupport/windows/KsIdentifiers.h"
#include "testsupport/windows/Registry.h"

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
                demo::HresultText(handlerKey).c_str(), demo::HresultText(classKey).c_str());
    return false;
}

}  // namespace

int main()
{
    std::printf("Orvantek Macrovision Broadcast Handler, %d-bit, in Wine's filter graph\n\n",
                static_cast<int>(sizeof(void*) * 8));
    const testsupport::windows::ComApartment apartment(COINIT_MULTITHREADED);
    if (FAILED(apartment.Result())) {
        std::printf("CoInitializeEx failed: %s\n", demo::HresultText(apartment.Result()).c_str());
        return 2;
    }
    if (!Registered()) {
        return 2;
    }
    const bool failuresShown = demo::ShowFailedCreations();
    const demo::Outcome outcome = demo::RunRelayDemo();
    if (outcome == demo::Outcome::NotSetUp) {
        return 2;
    }
    const bool ok = failuresShown && outcome == demo::Outcome::AsScripted;
    std::printf("\n%s\n", ok ? "Result: relayed as scripted; everything given back."
                             : "Result: NOT as scripted (see the lines marked !! and NO above).");
    return ok ? 0 : 1;
}
