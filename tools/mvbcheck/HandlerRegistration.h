// Where the handler is registered: the interface-handler key that makes the
// Kernel Streaming proxy load it, and its class key in each registry view.
#pragma once

#include <string>

namespace mvbcheck {

inline const wchar_t GUID_TEXT[] = L"{095016DF-E8C6-401E-907F-76776BB70AAD}";
inline const std::wstring HANDLER_KEY =
    std::wstring(L"System\\CurrentControlSet\\Control\\MediaInterfaces\\") + GUID_TEXT;
inline const std::wstring CLASS_KEY = std::wstring(L"CLSID\\") + GUID_TEXT;
inline const std::wstring SERVER_KEY = CLASS_KEY + L"\\InprocServer32";
inline const std::wstring HANDLER_NAME_TEXT = L"Orvantek Macrovision Broadcast Handler";

}  // namespace mvbcheck
