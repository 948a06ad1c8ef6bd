#include "common/Platform.h"
#include "module/RegistryText.h"
#include "module/SelfRegistration.h"

namespace orvantek {
namespace {

// DllRegisterServer first: it is the one the caller has just resolved through
// the forwarder, so checking it loads nothing that is not loaded already.
const char* const FORWARDED_EXPORTS[] = {"DllRegisterServer", "DllGetClassObject", "DllCanUnloadNow",
                                         "DllUnregisterServer"};

inline constexpr WideText FORWARDER_FILE_NAME("orvmvb.dll");

// A reference on a loaded module, given back on every way out.
class LoadedModule {
public:
    LoadedModule() = default;
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;
    ~LoadedModule()
    {
        if (module != nullptr) {
            FreeLibrary(module);
        }
    }
    HMODULE* Receive() { return &module; }
    HMODULE Get() const { return module; }

private:
    HMODULE module = nullptr;
};

// The folder part of `path`, with its trailing backslash.
template <std::size_t Capacity>
bool FolderOf(const WCHAR* path, WCHAR (&folder)[Capacity])
{
    if (!JoinText(folder, {path})) {
        return false;
    }
    int end = lstrlenW(folder);
    while (end > 0 && folder[end - 1] != '\\' && folder[end - 1] != '/') {
        --end;
    }
    folder[end] = 0;
    return end > 0;
}

// True when the loader resolves every export of `forwarder` to `module`'s own:
// a forwarder to this very file, whatever view of it this process loaded.
bool ForwardsEveryExportTo(HMODULE forwarder, HMODULE module)
{
    for (const char* name : FORWARDED_EXPORTS) {
        const FARPROC own = GetProcAddress(module, name);
        if (own == nullptr || GetProcAddress(forwarder, name) != own) {
            return false;
        }
    }
    return true;
}

}  // namespace

HRESULT ServerFilePath(HMODULE module, WCHAR (&path)[MAX_PATH])
{
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    if (length == 0) {
        return Win32FacilityFailure(GetLastError());
    }
    // A full buffer means the path was cut to fit: registering it would name another file.
    if (length >= MAX_PATH) {
        return TextDoesNotFit();
    }

    // On ARM64 Windows a process reaches this DLL through the ARM64X
    // orvmvb.dll beside it, and that file is what both kinds of process must
    // find registered. Only a forwarder this process has already loaded is
    // looked at, never a file loaded for the purpose, and only one whose
    // exports all land here is named instead of this file. (Resolving a
    // forwarded export may load its target; one that forwards elsewhere is
    // refused all the same.)
    WCHAR forwarderPath[MAX_PATH] = {};
    WCHAR folder[MAX_PATH] = {};
    if (!FolderOf(path, folder) || !JoinText(forwarderPath, {folder, FORWARDER_FILE_NAME.Get()})) {
        return S_OK;
    }
    LoadedModule forwarder;
    if (!GetModuleHandleExW(0, forwarderPath, forwarder.Receive()) || forwarder.Get() == module ||
        !ForwardsEveryExportTo(forwarder.Get(), module)) {
        return S_OK;
    }
    WCHAR loadedPath[MAX_PATH] = {};
    const DWORD loadedLength = GetModuleFileNameW(forwarder.Get(), loadedPath, MAX_PATH);
    if (loadedLength == 0 || loadedLength >= MAX_PATH) {
        return S_OK;
    }
    JoinText(path, {loadedPath});
    return S_OK;
}

}  // namespace orvantek
