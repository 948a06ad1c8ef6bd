// A video renderer that enforces analog copy protection: its input pin
// takes the copy-protection level. It connects to the scripted device's
// video only.
#pragma once

#include "testsupport/windows/doubles/RendererDouble.h"
#include "testsupport/windows/doubles/captureserver/ScriptedCaptureDevice.h"

namespace testsupport::windows {

class ScriptedRenderer final : private OwnEventLog, public RendererDouble {
public:
    ScriptedRenderer();

    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* classId) override;

private:
    ~ScriptedRenderer() override = default;
};

}  // namespace testsupport::windows
