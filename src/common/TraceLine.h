// One line of text for the debugger, built in a fixed buffer without printf
// (the DLL links no C formatting): bounded, cut visibly, never reading a name
// past its buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/Platform.h"

namespace orvantek {

class TraceLine {
public:
    // The longest line, its line feed included. A longer one keeps its first
    // characters and ends in "..." before the line feed.
    static constexpr std::size_t MAX_CHARS = 256;

    TraceLine& Text(const char* text);
    // 32 bits: a 64-bit division would need the compiler's runtime on x86,
    // which the DLL does not link.
    TraceLine& Decimal(std::uint32_t value);
    // As 0x and eight upper-case digits, the way HRESULTs are quoted.
    TraceLine& Hex(DWORD value);
    // A name in double quotes, read up to its terminator but never past
    // `capacity` characters; at most `shown` of them are written, followed by
    // "..." when the name is longer. Characters outside printable ASCII
    // become '?', so a name cannot break the line.
    TraceLine& Name(const WCHAR* name, std::size_t capacity, std::size_t shown);

    // Ends the line with its line feed; the text stays valid while the line lives.
    const char* Finish();

private:
    void Put(char c);

    char text[MAX_CHARS + 1] = {};
    std::size_t length = 0;
    bool cut = false;
    bool finished = false;
};

}  // namespace orvantek
