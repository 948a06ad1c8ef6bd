// Texts and result codes of self-registration.
#pragma once

#include <cstddef>
#include <initializer_list>

#include "common/Platform.h"
#include "common/WideText.h"
#include "common/Win32Result.h"

namespace orvantek {

inline constexpr WideText CLSID_KEY_PREFIX("CLSID\\");
inline constexpr WideText INPROC_SERVER_KEY("InprocServer32");
inline constexpr WideText KEY_SEPARATOR("\\");
inline constexpr WideText THREADING_MODEL_VALUE("ThreadingModel");
inline constexpr WideText THREADING_MODEL_BOTH("Both");
inline constexpr WideText MEDIA_INTERFACES_KEY("System\\CurrentControlSet\\Control\\MediaInterfaces\\");
inline constexpr WideText INTERFACE_ID_VALUE("IID");
inline constexpr WideText DEFAULT_VALUE("");

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" and its terminator.
inline constexpr int GUID_TEXT_SIZE = 39;

// What a text that does not fit its fixed buffer fails with; it is never cut.
inline HRESULT TextDoesNotFit()
{
    return Win32FacilityFailure(ERROR_INSUFFICIENT_BUFFER);
}

// Joins `parts` (null ones count as empty) into `buffer` with a terminator.
// False, with `buffer` empty, when they do not fit.
template <std::size_t Capacity>
bool JoinText(WCHAR (&buffer)[Capacity], std::initializer_list<const WCHAR*> parts)
{
    static_assert(Capacity > 0);
    std::size_t used = 0;
    for (const WCHAR* part : parts) {
        for (const WCHAR* next = part; next != nullptr && *next != 0; ++next) {
            if (used + 1 >= Capacity) {
                buffer[0] = 0;
                return false;
            }
            buffer[used++] = *next;
        }
    }
    buffer[used] = 0;
    return true;
}

// Bytes of a zero-terminated text with its terminator, as a REG_SZ value takes them.
inline DWORD TextByteCount(const WCHAR* text)
{
    return static_cast<DWORD>((lstrlenW(text) + 1) * sizeof(WCHAR));
}

inline const BYTE* TextBytes(const WCHAR* text)
{
    return reinterpret_cast<const BYTE*>(text);
}

}  // namespace orvantek
