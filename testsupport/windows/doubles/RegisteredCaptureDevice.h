// A scripted capture device in the video input category for one scope, as a
// driver's installation puts a device there: registered through the filter
// mapper, with what its driver reports written into its moniker. The device
// enumerator of any process of this architecture then lists it.
#pragma once

#include <string>
#include <vector>

#include "common/Platform.h"
#include "testsupport/windows/doubles/DriverScript.h"

namespace testsupport::windows {

struct ScriptedDevice {
    std::wstring friendlyName;
    std::vector<GUID> propertySets;
    std::vector<DriverAnswer> answers;
};

class RegisteredCaptureDevice {
public:
    // Needs COM on the calling thread.
    explicit RegisteredCaptureDevice(const ScriptedDevice& device);
    ~RegisteredCaptureDevice();
    RegisteredCaptureDevice(const RegisteredCaptureDevice&) = delete;
    RegisteredCaptureDevice& operator=(const RegisteredCaptureDevice&) = delete;

    HRESULT Result() const { return result; }

private:
    const std::wstring instance;
    HRESULT result;
};

}  // namespace testsupport::windows
