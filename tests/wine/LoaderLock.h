// The loader lock held by the calling thread for one scope, as it is held
// in DllMain or while FreeLibrary runs a DLL's static destructors. Taken
// through ntdll's own entry points, which the SDK does not declare.
#pragma once

#include "common/Platform.h"

namespace tests {

class LoaderLock {
public:
    LoaderLock();
    ~LoaderLock();
    LoaderLock(const LoaderLock&) = delete;
    LoaderLock& operator=(const LoaderLock&) = delete;

    // The NTSTATUS of taking it: 0 when held.
    LONG Status() const { return status; }

private:
    LONG status = -1;
    ULONG_PTR cookie = 0;
};

}  // namespace tests
