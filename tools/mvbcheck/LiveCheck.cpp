#include "LiveCheck.h"

#include <string>
#include <vector>

#include "DeviceEnumeration.h"
#include "HandlerRegistration.h"
#include "HresultText.h"
#include "InstallationCheck.h"
#include "MultithreadedApartment.h"
#include "PreviewGraphCheck.h"
#include "ServingModule.h"
#include "ThreadsAtEnd.h"
#include "common/IMacrovisionBroadcast.h"
#include "common/MacrovisionBroadcast.h"
#include "common/RegistryKey.h"

namespace mvbcheck {
namespace {

using orvantek::GUID_MacrovisionBroadcast;
using orvantek::IMacrovisionBroadcast;
using orvantek::InterfaceHolder;

// GetDriverState follows the three IUnknown operations in the table.
constexpr unsigned GET_DRIVER_STATE_SLOT = 3;

const wchar_t INSTALL_ADVICE[] =
    L"install the handler (orvmvb.inf DefaultInstall, or regsvr32 of orvmvb.dll of both architectures) as "
    L"administrator, then run mvbcheck without --live for the installation check";

std::wstring Quoted(const std::wstring& text)
{
    return L"\"" + text + L"\"";
}

bool KeyExists(HKEY root, const std::wstring& path)
{
    orvantek::RegistryKey key;
    return key.Open(root, path.c_str(), KEY_QUERY_VALUE | OwnArchitecture().view) == ERROR_SUCCESS;
}

// Whether the device's driver serves the handler's property set, asked
// through the filter as the proxy asks its driver.
bool DriverOffersHandlerSet(IBaseFilter& filter)
{
    const InterfaceHolder<IKsPropertySet> properties(&filter);
    DWORD support = 0;
    return properties && properties->QuerySupported(GUID_MacrovisionBroadcast, 0, &support) == S_OK &&
           (support & KSPROPERTY_SUPPORT_GET) != 0;
}

std::wstring StateText(ULONG word)
{
    return HexText(word) + L": level " + std::to_wstring(word & orvantek::STATE_LEVEL_MASK) + L", rescan flag " +
           ((word & orvantek::STATE_RESCAN_FLAG) != 0 ? L"set" : L"clear");
}

std::wstring ServedBy(IMacrovisionBroadcast* broadcast)
{
    const ServingModule module = ModuleServing(broadcast, GET_DRIVER_STATE_SLOT);
    if (module.path.empty()) {
        return L"served by no module that Windows knows of";
    }
    return L"served by " + module.path + L", version " + (module.version.empty() ? L"unknown" : module.version) +
           (module.company.empty() ? L"" : L" (" + module.company + L")");
}

// Why a device whose driver offers the set has no handler: the first key
// the proxy or COM would miss.
void ReportMissingHandler(Report& report, const std::wstring& check, const std::wstring& expected)
{
    const Architecture& arch = OwnArchitecture();
    if (!KeyExists(HKEY_LOCAL_MACHINE, HANDLER_KEY)) {
        report.Fail(check, expected, L"none: the key HKLM\\" + HANDLER_KEY + L" is missing",
                    L"the proxy loads no handler for the device: " + std::wstring(INSTALL_ADVICE));
    } else if (!KeyExists(HKEY_CLASSES_ROOT, SERVER_KEY)) {
        report.Fail(check, expected,
                    L"none: the key HKCR\\" + SERVER_KEY + L" is missing in the " + arch.name + L" view",
                    std::wstring(arch.name) + L" applications get no handler: " + INSTALL_ADVICE);
    } else {
        report.Fail(check, expected, L"none, though both of its keys are there",
                    L"run mvbcheck without --live: the registered file is probably not a working orvmvb.dll");
    }
}

// True when the handler is there and the driver state was read.
bool CheckDevice(Report& report, const CaptureDevice& device, const LiveCheckOptions& options)
{
    const std::wstring label = L"device " + Quoted(device.friendlyName);
    InterfaceHolder<IBaseFilter> filter;
    const HRESULT bound = device.moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.ReceiveVoid());
    if (FAILED(bound) || !filter) {
        report.Fail(label + L" opened", L"its filter from BindToObject", HresultMeaning(bound),
                    L"the device's own driver did not open: reconnect the device or reinstall its driver");
        return false;
    }

    const std::wstring handlerCheck = label + L" handler";
    const std::wstring handlerExpected = L"IMacrovisionBroadcast on the bound filter";
    const InterfaceHolder<IMacrovisionBroadcast> broadcast(filter.Get());
    if (!broadcast) {
        if (!DriverOffersHandlerSet(*filter.Get())) {
            report.Note(label + L": its driver does not offer the property set " + GUID_TEXT +
                        L", so no handler is loaded for it");
            return false;
        }
        ReportMissingHandler(report, handlerCheck, handlerExpected);
        return false;
    }
    report.Pass(handlerCheck, handlerExpected, L"it, " + ServedBy(broadcast.Get()));

    ULONG word = 0;
    const HRESULT read = broadcast->GetDriverState(&word);
    const std::wstring stateCheck = label + L" driver state";
    const std::wstring stateExpected = L"a read through GetDriverState";
    if (FAILED(read)) {
        report.Fail(stateCheck, stateExpected, L"the read failed with " + HresultMeaning(read),
                    L"the handler relays no level while the driver fails: report this line to the device's vendor");
        return false;
    }
    report.Pass(stateCheck, stateExpected, StateText(word));
    if (options.previewGraph) {
        CheckPreviewGraph(report, label, *filter.Get());
    }
    return true;
}

// A handler's worker, once done with its filter, leaves COM and ends by
// itself, on its own time; the process must not end under it.
constexpr DWORD THREADS_END_WITHIN_MS = 5000;

bool CheckDevicesInApartment(Report& report, const LiveCheckOptions& options)
{
    const MultithreadedApartment apartment;
    if (FAILED(apartment.Result())) {
        report.Fail(L"COM", L"the multithreaded apartment", HresultMeaning(apartment.Result()),
                    L"report this output to Orvantek support");
        return false;
    }
    std::vector<CaptureDevice> devices;
    const HRESULT enumerated = EnumerateCaptureDevices(devices);
    if (FAILED(enumerated)) {
        report.Fail(L"video capture devices", L"the system device enumerator's list", HresultMeaning(enumerated),
                    L"DirectShow is not working on this machine: report this output to Orvantek support");
        return false;
    }
    if (devices.empty()) {
        report.Fail(L"video capture devices", L"at least one", L"none",
                    L"connect the capture device and install its driver");
        return false;
    }
    bool anyRead = false;
    for (const CaptureDevice& device : devices) {
        anyRead = CheckDevice(report, device, options) || anyRead;
    }
    if (!anyRead && report.AllPassed()) {
        report.Fail(L"devices with the handler", L"at least one", L"none of " + std::to_wstring(devices.size()),
                    L"no connected device's driver offers the property set " + std::wstring(GUID_TEXT) +
                        L": connect the capture device the handler is for");
    }
    return anyRead;
}

}  // namespace

bool CheckDevicesLive(Report& report, const LiveCheckOptions& options)
{
    const bool anyRead = CheckDevicesInApartment(report, options);
    // Wine ends a thread still on its way out with a signal when the process
    // ends, and a 32-bit process now and then dies of that after its last
    // line: a worker past its last call into the handler is in exactly that
    // part of its life when the devices have just been let go.
    WaitForOtherThreads(THREADS_END_WITHIN_MS);
    return anyRead;
}

}  // namespace mvbcheck
