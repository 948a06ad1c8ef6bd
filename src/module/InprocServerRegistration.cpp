#include "common/RegistryKey.h"
#include "module/RegistryText.h"
#include "module/SelfRegistration.h"

namespace orvantek {
namespace {

// HKEY_CLASSES_ROOT's path of a class key: "CLSID\{...}".
HRESULT MakeClassKeyPath(const CLSID& clsid, WCHAR (&path)[MAX_PATH])
{
    WCHAR clsidText[GUID_TEXT_SIZE] = {};
    if (StringFromGUID2(clsid, clsidText, GUID_TEXT_SIZE) == 0) {
        return TextDoesNotFit();
    }
    return JoinText(path, {CLSID_KEY_PREFIX.Get(), clsidText}) ? S_OK : TextDoesNotFit();
}

// Runs the steps in order up to the first that fails; the result of the last one run.
template <typename Step, typename... Later>
HRESULT InOrder(Step step, Later... later)
{
    const HRESULT result = step();
    if constexpr (sizeof...(later) == 0) {
        return result;
    } else {
        return FAILED(result) ? result : InOrder(later...);
    }
}

}  // namespace

HRESULT RegisterInprocServer(CLSID clsid, const WCHAR* name, const WCHAR* serverPath, const WCHAR* threadingModel,
                             const WCHAR* serverType)
{
    // Every text is checked before the first key is written, so a text that
    // does not fit leaves no half-written class behind.
    WCHAR classKeyPath[MAX_PATH] = {};
    const HRESULT pathResult = MakeClassKeyPath(clsid, classKeyPath);
    if (FAILED(pathResult)) {
        return pathResult;
    }
    WCHAR nameText[MAX_PATH] = {};
    WCHAR serverKeyName[MAX_PATH] = {};
    WCHAR serverPathText[MAX_PATH] = {};
    WCHAR threadingModelText[MAX_PATH] = {};
    if (!JoinText(nameText, {name}) || !JoinText(serverKeyName, {serverType}) ||
        !JoinText(serverPathText, {serverPath}) || !JoinText(threadingModelText, {threadingModel})) {
        return TextDoesNotFit();
    }

    RegistryKey classKey;
    RegistryKey serverKey;
    return InOrder(
        [&] { return ResultFromWin32(RegCreateKeyW(HKEY_CLASSES_ROOT, classKeyPath, classKey.Receive())); },
        // The whole buffer's size: RegSetValueW measures the text itself.
        [&] { return ResultFromWin32(RegSetValueW(classKey.Get(), nullptr, REG_SZ, nameText, sizeof(nameText))); },
        [&] { return ResultFromWin32(RegCreateKeyW(classKey.Get(), serverKeyName, serverKey.Receive())); },
        [&] {
            return ResultFromWin32(
                RegSetValueW(serverKey.Get(), nullptr, REG_SZ, serverPathText, TextByteCount(serverPathText)));
        },
        [&] {
            return ResultFromWin32(RegSetValueExW(serverKey.Get(), THREADING_MODEL_VALUE.Get(), 0, REG_SZ,
                                                  TextBytes(threadingModelText), TextByteCount(threadingModelText)));
        });
}

HRESULT UnregisterInprocServer(CLSID clsid)
{
    WCHAR classKeyPath[MAX_PATH] = {};
    const HRESULT pathResult = MakeClassKeyPath(clsid, classKeyPath);
    if (FAILED(pathResult)) {
        return pathResult;
    }
    DeleteKeyTree(HKEY_CLASSES_ROOT, classKeyPath);  // removes what it can; nothing more to do about the rest
    return S_OK;
}

}  // namespace orvantek
