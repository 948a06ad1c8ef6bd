// Where the handler is registered: the interface-handler key that makes the
// Kernel Streaming proxy load it, and its class key in each registry view.
#pragma once

#include <string>

namespace mvbcheck {

// Each spelled out whole: inline variables of different files may be
// initialised in any order, so none is built from another.
inline const wchar_t GUID_TEXT[] = L"{095016DF-E8C6-401E-907F-76776BB70AAD}";
inline const std::wstring HANDLER_KEY =
    L"System\\CurrentControlSet\\Control\\MediaInterfaces\\{095016DF-E8C6-401E-907F-76776BB70AAD}";
inline const std::wstring CLASS_KEY = L"CLSID\\{095016DF-E8C6-401E-907F-76776BB70AAD}";
inline const std::wstring SERVER_KEY = L"CLSID\\{095016DF-E8C6-401E-907F-76776BB70AAD}\\InprocServer32";
inline const std::wstring HANDLER_NAME_TEXT = L"Orvantek Macrovision Broadcast Handler";

}  // namespace mvbcheck
