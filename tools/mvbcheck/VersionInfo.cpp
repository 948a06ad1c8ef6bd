#include "VersionInfo.h"

#include "common/Platform.h"

namespace mvbcheck {

VersionInfo::VersionInfo(const std::wstring& path)
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) {
        return;
    }
    block.resize(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) {
        block.clear();
    }
}

std::wstring VersionInfo::Text(const wchar_t* name) const
{
    if (block.empty()) {
        return L"";
    }
    void* text = nullptr;
    UINT length = 0;
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueW(block.data(), query.c_str(), &text, &length) || text == nullptr || length == 0) {
        return L"";
    }
    return static_cast<const wchar_t*>(text);
}

}  // namespace mvbcheck
