/*
 * Loads a DLL from the program's own folder and calls its registration exports by name, answering
 * E_UNEXPECTED when the DLL or the export is missing.
 */
#include "testsupport/windows/harness/SelfRegisteredServer.h"

namespace testsupport::windows {

std::wstring FileBesideProgram(const wchar_t* name)
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring self(path, length);
    return self.substr(0, self.find_last_of(L'\\') + 1) + name;
}

// The module's initialiser reads path, so path has to stay declared before module in the class.
SelfRegisteredServer::SelfRegisteredServer(const wchar_t* file)
    : path(FileBesideProgram(file)), module(LoadLibraryW(path.c_str()))
{
}

SelfRegisteredServer::~SelfRegisteredServer()
{
    // Runs code inside the DLL, so it has to come before FreeLibrary.
    Call("DllUnregisterServer");
    if (module != nullptr) {
        FreeLibrary(module);
    }
}

HRESULT SelfRegisteredServer::Call(const char* entry) const
{
    using Entry = HRESULT(STDAPICALLTYPE*)();
    // Through void(*)(), the one function type that any other converts to
    // without a warning.
    const auto function = module == nullptr
                              ? nullptr
                              : reinterpret_cast<Entry>(reinterpret_cast<void (*)()>(GetProcAddress(module, entry)));
    return function == nullptr ? E_UNEXPECTED : function();
}

}  // namespace testsupport::windows
