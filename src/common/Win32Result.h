// Win32 error codes as HRESULTs. The helpers differ only in what a code of 0
// (ERROR_SUCCESS) becomes, and each name says which:
//   ResultFromWin32       S_OK: the code is the call's whole result.
//   Win32FacilityFailure  0x80070000: the call failed and its code, whatever
//                         it is, goes into the Win32 facility unmasked, so a
//                         failure that left 0 behind still reads as one.
//   LastErrorOrEFail      the thread's last error as HRESULT_FROM_WIN32 gives
//                         it, or E_FAIL where that would be no failure.
// For every nonzero Win32 error code the three give the same value.
#pragma once

#include "common/Platform.h"

namespace orvantek {

inline HRESULT ResultFromWin32(LONG code)
{
    return HRESULT_FROM_WIN32(static_cast<DWORD>(code));
}

inline HRESULT Win32FacilityFailure(DWORD code)
{
    return static_cast<HRESULT>(0x80070000u | code);
}

inline HRESULT LastErrorOrEFail()
{
    const HRESULT result = HRESULT_FROM_WIN32(GetLastError());
    return FAILED(result) ? result : E_FAIL;
}

}  // namespace orvantek
