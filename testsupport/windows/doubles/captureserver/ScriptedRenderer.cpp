/*
 * Sets up a renderer with one connectable input pin; the pin accepts copy protection while the
 * filter itself is built to refuse it, and the last Release deletes the object.
 */
#include "testsupport/windows/doubles/captureserver/ScriptedRenderer.h"

#include <dshow.h>

#include <memory>

#include "testsupport/windows/doubles/captureserver/ConnectablePin.h"

namespace testsupport::windows {

ScriptedRenderer::ScriptedRenderer() : RendererDouble(ownLog, "Video Renderer", CopyProtectionSupport::Refusing())
{
    AdoptPin(std::make_unique<ConnectablePin>(*Filter(), ownLog, Name() + ".In", PINDIR_INPUT,
                                              CopyProtectionSupport::Accepting()));
}

ULONG STDMETHODCALLTYPE ScriptedRenderer::Release()
{
    // Kept in a local, since the object may be gone by the return.
    const ULONG left = RendererDouble::Release();
    if (left == 0) {
        delete this;
    }
    return left;
}

HRESULT STDMETHODCALLTYPE ScriptedRenderer::GetClassID(CLSID* classId)
{
    if (classId == nullptr) {
        return E_POINTER;
    }
    *classId = CLSID_VideoRenderer;
    return S_OK;
}

}  // namespace testsupport::windows
