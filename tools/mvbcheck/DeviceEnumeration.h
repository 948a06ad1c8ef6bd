// The video capture devices as an application finds them: the system device
// enumerator's video input category, each device with its friendly name and
// the moniker that opens it.
#pragma once

#include <string>
#include <vector>

#include "common/DirectShowInterfaceIds.h"
#include "common/InterfaceHolder.h"

namespace mvbcheck {

struct CaptureDevice {
    std::wstring friendlyName;  // "(no name)" when the moniker has none
    orvantek::InterfaceHolder<IMoniker> moniker;
};

// S_OK with the devices found, none included; or the enumerator's failure.
HRESULT EnumerateCaptureDevices(std::vector<CaptureDevice>& devices);

}  // namespace mvbcheck
