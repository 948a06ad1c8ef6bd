// The in-process server that the COM loader brought into this process for a
// class, looked up by the path the registry names for it.
#pragma once

#include <string>

#include "common/Platform.h"

namespace testsupport::windows {

class LoadedServer {
public:
    // Reads the registered path; Path() stays empty when the class is not
    // registered (the reason is in PathResult()).
    explicit LoadedServer(REFCLSID classId);

    const std::wstring& Path() const { return path; }
    HRESULT PathResult() const { return pathResult; }
    // Null when the module is not loaded; holds no reference on it.
    HMODULE Module() const;
    bool Loaded() const { return Module() != nullptr; }
    // The module's own DllCanUnloadNow, or E_UNEXPECTED when the module is
    // not loaded or lacks the export.
    HRESULT CanUnloadNow() const;

private:
    std::wstring path;
    HRESULT pathResult;
};

}  // namespace testsupport::windows
