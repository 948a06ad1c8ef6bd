// A COM server of this build, beside the test program, loaded into it and
// registered through its own export as regsvr32 registers it; removed again
// when it goes.
#pragma once

#include <string>

#include "common/Platform.h"

namespace testsupport::windows {

// The full path of `name` in the test program's own folder.
std::wstring FileBesideProgram(const wchar_t* name);

class SelfRegisteredServer {
public:
    explicit SelfRegisteredServer(const wchar_t* file);
    ~SelfRegisteredServer();
    SelfRegisteredServer(const SelfRegisteredServer&) = delete;
    SelfRegisteredServer& operator=(const SelfRegisteredServer&) = delete;

    // DllRegisterServer's result; again after something took the entries apart.
    HRESULT Register() const { return Call("DllRegisterServer"); }
    const std::wstring& Path() const { return path; }

private:
    HRESULT Call(const char* entry) const;

    const std::wstring path;
    const HMODULE module;
};

}  // namespace testsupport::windows
