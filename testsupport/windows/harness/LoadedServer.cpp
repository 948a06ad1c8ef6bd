#include "testsupport/windows/harness/LoadedServer.h"

#include "testsupport/windows/harness/RegisteredServers.h"

namespace testsupport::windows {

LoadedServer::LoadedServer(REFCLSID classId) : pathResult(FindInprocServer(classId, &path)) {}

HMODULE LoadedServer::Module() const
{
    return path.empty() ? nullptr : GetModuleHandleW(path.c_str());
}

HRESULT LoadedServer::CanUnloadNow() const
{
    const HMODULE module = Module();
    if (module == nullptr) {
        return E_UNEXPECTED;
    }
    using CanUnloadNowFunction = HRESULT(STDAPICALLTYPE*)();
    // Through void(*)(), the one function type that any other converts to
    // without a warning.
    const auto entry =
        reinterpret_cast<CanUnloadNowFunction>(reinterpret_cast<void (*)()>(GetProcAddress(module, "DllCanUnloadNow")));
    return entry == nullptr ? E_UNEXPECTED : entry();
}

}  // namespace testsupport::windows
