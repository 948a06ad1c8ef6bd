#include "ServingModule.h"

#include "VersionInfo.h"

namespace mvbcheck {

ServingModule ModuleServing(IUnknown* object, unsigned slot)
{
    ServingModule serving;
    if (object == nullptr) {
        return serving;
    }
    // A COM interface pointer points at its table of functions.
    const auto* const* table = *reinterpret_cast<const void* const* const*>(object);
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(table[slot]), &module)) {
        return serving;
    }
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    serving.path.assign(path, length);
    const VersionInfo info(serving.path);
    serving.version = info.Text(L"FileVersion");
    serving.company = info.Text(L"CompanyName");
    return serving;
}

}  // namespace mvbcheck
