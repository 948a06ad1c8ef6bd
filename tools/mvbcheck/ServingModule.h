// The module that holds the code behind a COM interface: the file a support
// engineer has to look at when the interface misbehaves, whoever registered it.
#pragma once

#include <string>

#include "common/Platform.h"

namespace mvbcheck {

struct ServingModule {
    std::wstring path;     // empty when no module holds the code
    std::wstring version;  // FileVersion of its version resource, or empty
    std::wstring company;  // CompanyName, or empty
};

// The module of the function in slot `slot` of `object`'s table.
ServingModule ModuleServing(IUnknown* object, unsigned slot);

}  // namespace mvbcheck
