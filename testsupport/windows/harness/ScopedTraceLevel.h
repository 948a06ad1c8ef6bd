// The handler's TraceLevel, set in one view of the registry for as long as
// this object lives, as a support engineer would set it with reg add; what
// was added is taken away afterwards.
#pragma once

#include "common/Platform.h"

namespace testsupport::windows {

// KEY_WOW64_64KEY or KEY_WOW64_32KEY: the view this process's handler reads
// by ordinary redirection, and the other one.
REGSAM OwnRegistryView();
REGSAM OtherRegistryView();

class ScopedTraceLevel {
public:
    ScopedTraceLevel(DWORD level, REGSAM view);
    ~ScopedTraceLevel();
    ScopedTraceLevel(const ScopedTraceLevel&) = delete;
    ScopedTraceLevel& operator=(const ScopedTraceLevel&) = delete;

    // The registry's answer to setting the value.
    HRESULT Result() const { return result; }

private:
    REGSAM view;
    HRESULT result = E_UNEXPECTED;
    bool createdCompanyKey = false;
    bool createdHandlerKey = false;
};

}  // namespace testsupport::windows
