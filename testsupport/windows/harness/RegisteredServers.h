// What the doubles read of the registry, as the Kernel Streaming proxy and
// the COM loader read it: the interface handler registered for a property
// set, and the file registered for a class.
#pragma once

#include <string>

#include "common/Platform.h"

namespace testsupport::windows {

// HKLM\System\CurrentControlSet\Control\MediaInterfaces\{set}: the key's
// name is the class to create; "IID" the interface it serves.
struct InterfaceHandlerEntry {
    CLSID handlerClass;
    std::wstring name;  // the key's default value
    IID interfaceId;
};

// The registry's error when the key or a value is missing or malformed.
HRESULT FindInterfaceHandler(REFGUID propertySet, InterfaceHandlerEntry* entry);

// HKCR\CLSID\{class}\InprocServer32, in the calling process's registry view.
HRESULT FindInprocServer(REFCLSID classId, std::wstring* path);

std::wstring GuidText(REFGUID guid);

}  // namespace testsupport::windows
