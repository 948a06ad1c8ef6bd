#pragma once

#include "common/Platform.h"

namespace orvantek {

// The calling thread's last error as a failure HRESULT. A call that failed
// without setting an error must not read as success, so a code that maps to
// no failure becomes E_FAIL.
inline HRESULT LastErrorAsFailure()
{
    const HRESULT result = HRESULT_FROM_WIN32(GetLastError());
    return FAILED(result) ? result : E_FAIL;
}

}  // namespace orvantek
