// COM's creation of the registered handler as an application meets it, one
// body for both environments: on the host through the module's exports, under
// Wine through the DLL that regsvr32 registered.
#pragma once

#include <functional>

#include "common/Platform.h"

namespace tests {

// CoCreateInstance refuses the handler without an outer object and makes it
// as the inner object of an aggregate; the outer object counts the references
// to the handler's interface, and `canUnloadNow` (the module's
// DllCanUnloadNow) holds the module while the handler lives. `whileAlive`
// runs with the handler aggregated, for what only the environment can see.
void RunAggregatedCreationThroughCom(const std::function<HRESULT()>& canUnloadNow,
                                     const std::function<void()>& whileAlive = {});

}  // namespace tests
