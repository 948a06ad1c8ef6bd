#pragma once

#include <cstddef>

#include "common/Platform.h"

namespace orvantek {

// A wide text built at compile time from an ASCII literal. The host build's
// WCHAR is char16_t, so `L"..."` cannot serve both builds; this can, and its
// size in bytes is the Windows size on both.
template <std::size_t N>
struct WideText {
    WCHAR chars[N];

    constexpr explicit WideText(const char (&text)[N]) : chars{}
    {
        for (std::size_t i = 0; i < N; ++i) {
            chars[i] = static_cast<WCHAR>(static_cast<unsigned char>(text[i]));
        }
    }

    static constexpr std::size_t Length() { return N - 1; }
    static constexpr DWORD ByteCountWithTerminator() { return static_cast<DWORD>(N * sizeof(WCHAR)); }
    constexpr const WCHAR* Get() const { return chars; }
};

}  // namespace orvantek
