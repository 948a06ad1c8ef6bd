/*
 * Builds one line of trace text in a fixed buffer, piece by piece. Every append ends in Put, which
 * drops what does not fit and records the cut; Finish then marks the cut, ends the line and
 * returns the buffer. Later appends leave the text unchanged.
 */
#include "common/TraceLine.h"

namespace orvantek {
namespace {

constexpr char ELLIPSIS[] = "...";
constexpr std::size_t ELLIPSIS_LENGTH = sizeof(ELLIPSIS) - 1;

}  // namespace

void TraceLine::Put(char c)
{
    // The last place is the line feed's.
    if (finished || length + 1 >= MAX_CHARS) {
        cut = true;
        return;
    }
    text[length++] = c;
}

TraceLine& TraceLine::Text(const char* added)
{
    for (const char* c = added; *c != '\0'; ++c) {
        Put(*c);
    }
    return *this;
}

TraceLine& TraceLine::Decimal(std::uint32_t value)
{
    // Ten digits hold the largest value, 4294967295. They come out lowest first and are put in
    // reverse; 0 still gives one digit.
    char digits[10];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) {
        Put(digits[--count]);
    }
    return *this;
}

TraceLine& TraceLine::Hex(DWORD value)
{
    Text("0x");
    for (int shift = 28; shift >= 0; shift -= 4) {
        Put("0123456789ABCDEF"[(value >> shift) & 0xF]);
    }
    return *this;
}

// Reads at most `capacity` characters, so the name needs no terminator. With `shown` 3, "abcd"
// becomes "abc..." and "abc" stays whole.
TraceLine& TraceLine::Name(const WCHAR* name, std::size_t capacity, std::size_t shown)
{
    Put('"');
    std::size_t index = 0;
    for (; name != nullptr && index < capacity && index < shown && name[index] != 0; ++index) {
        const auto c = static_cast<std::uint32_t>(name[index]);
        Put(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
    }
    // One character more, still inside the buffer, tells whether it was cut.
    if (name != nullptr && index == shown && index < capacity && name[index] != 0) {
        Text(ELLIPSIS);
    }
    Put('"');
    return *this;
}

const char* TraceLine::Finish()
{
    if (!finished) {
        if (cut) {
            for (std::size_t i = 0; i < ELLIPSIS_LENGTH; ++i) {
                // A cut happens only when the text is full, so the dots replace its last three
                // characters.
                text[length - ELLIPSIS_LENGTH + i] = ELLIPSIS[i];
            }
        }
        text[length++] = '\n';
        text[length] = '\0';
        finished = true;
    }
    return text;
}

}  // namespace orvantek
