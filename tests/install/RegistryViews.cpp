// Prints every key and value of the handler's registration in both registry
// views, one line each, so that two installations can be compared byte for
// byte: "<view> <key>" and "<view> <key> : <value name> = <type> <hex bytes>".
// The views are opened explicitly (KEY_WOW64_64KEY / KEY_WOW64_32KEY), as
// reg.exe's /reg: switches cannot be relied on under Wine.
#include <cstdio>
#include <string>

#include "common/Platform.h"
#include "common/RegistryKey.h"

namespace {

const wchar_t CLASS_KEY[] = L"CLSID\\{095016DF-E8C6-401E-907F-76776BB70AAD}";
const wchar_t HANDLER_KEY[] =
    L"System\\CurrentControlSet\\Control\\MediaInterfaces\\{095016DF-E8C6-401E-907F-76776BB70AAD}";

void PrintTree(const char* view, REGSAM viewFlag, HKEY root, const char* rootName, const std::wstring& path)
{
    orvantek::RegistryKey key;
    if (key.Open(root, path.c_str(), KEY_READ | viewFlag) != ERROR_SUCCESS) {
        return;
    }
    std::printf("%s %s\\%ls\n", view, rootName, path.c_str());
    for (DWORD index = 0;; ++index) {
        wchar_t name[256] = {};
        DWORD nameLength = 256;
        BYTE data[2048] = {};
        DWORD size = sizeof(data);
        DWORD type = 0;
        if (RegEnumValueW(key.Get(), index, name, &nameLength, nullptr, &type, data, &size) != ERROR_SUCCESS) {
            break;
        }
        std::printf("%s %s\\%ls : \"%ls\" = %lu", view, rootName, path.c_str(), name, static_cast<unsigned long>(type));
        for (DWORD i = 0; i < size; ++i) {
            std::printf(" %02X", data[i]);
        }
        std::printf("\n");
    }
    for (DWORD index = 0;; ++index) {
        wchar_t name[256] = {};
        DWORD nameLength = 256;
        if (RegEnumKeyExW(key.Get(), index, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            break;
        }
        PrintTree(view, viewFlag, root, rootName, path + L"\\" + name);
    }
}

}  // namespace

int main()
{
    const struct {
        const char* name;
        REGSAM flag;
    } views[] = {{"64", KEY_WOW64_64KEY}, {"32", KEY_WOW64_32KEY}};
    for (const auto& view : views) {
        PrintTree(view.name, view.flag, HKEY_CLASSES_ROOT, "HKCR", CLASS_KEY);
        PrintTree(view.name, view.flag, HKEY_LOCAL_MACHINE, "HKLM", HANDLER_KEY);
    }
    return 0;
}
