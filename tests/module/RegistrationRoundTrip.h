// The registration round trip as an installer meets it, one body for both
// environments: on the host through the module's exports over the in-memory
// registry, under Wine through regsvr32 and the real registry.
#pragma once

#include <string>
#include <vector>

#include "common/Platform.h"
#include "testsupport/WideName.h"

namespace tests {

using testsupport::WideString;

// What the round trip needs of its environment.
class RegistrationEnvironment {
public:
    virtual ~RegistrationEnvironment() = default;

    // Registers or removes the module as this environment does; true when that succeeded.
    virtual bool Register() = 0;
    virtual bool Unregister() = 0;
    // The file that a registration names as the server.
    virtual WideString ServerPath() const = 0;
    // The names of the values of `path` under `root`, in any order.
    virtual std::vector<WideString> ValueNames(HKEY root, const WideString& path) const = 0;
};

// Registers twice, checking the whole layout each time, removes it, checks
// that it is gone but the shared MediaInterfaces key stays, and that a
// second removal fails.
void RunRegistrationRoundTrip(RegistrationEnvironment& environment);

}  // namespace tests
