// The version resource of a file, as Explorer's Details tab shows it.
#pragma once

#include <string>
#include <vector>

namespace mvbcheck {

class VersionInfo {
public:
    // Empty when the file has no version resource.
    explicit VersionInfo(const std::wstring& path);

    bool Present() const { return !block.empty(); }
    // A string of its US English block ("CompanyName", "FileVersion"); empty when absent.
    std::wstring Text(const wchar_t* name) const;

private:
    std::vector<unsigned char> block;
};

}  // namespace mvbcheck
