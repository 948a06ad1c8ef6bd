/*
 * Builds each output line in a fixed stack buffer and counts the checks. Say formats through Put
 * and PutNumber, then hands the line to a single WriteFile. The Expect functions raise one of two
 * shared counters and print only on failure. ReportTally reads both counters, so it belongs after
 * the last check.
 */
#include "Tally.h"

static LONG passed;
static LONG failed;

// The few conversions the program prints (%s, %lu, %ld, %+ld, %lX, %08lX),
// formatted here: ARM64 Wine's user32 is an ELF build whose wvsprintfA takes
// the Linux va_list, not the Windows one a PE program passes.
typedef struct Line {
    char text[1024];
    int length;
} Line;

// Characters past the 1024th are dropped silently, so an overlong line loses its end, line feed
// included.
static void Put(Line* line, char character)
{
    if (line->length < (int)sizeof(line->text)) {
        line->text[line->length++] = character;
    }
}

// Collects digits from the lowest up and prints them in reverse: 26 in base 16 stores A, then 1,
// and prints 1A. width counts digits without the sign and pads with zeros.
static void PutNumber(Line* line, unsigned long long value, unsigned base, int width, BOOL negative, BOOL plus)
{
    char digits[24];
    int count = 0;
    // The body runs once even for 0, which therefore prints one digit.
    do {
        digits[count++] = "0123456789ABCDEF"[value % base];
        value /= base;
    } while (value != 0);
    if (negative || plus) {
        Put(line, negative ? '-' : '+');
    }
    for (; width > count; --width) {
        Put(line, '0');
    }
    while (count > 0) {
        Put(line, digits[--count]);
    }
}

void Say(const char* format, ...)
{
    Line line;
    DWORD written = 0;
    va_list arguments;
    line.length = 0;
    va_start(arguments, format);
    for (const char* at = format; *at != '\0'; ++at) {
        if (*at != '%') {
            Put(&line, *at);
            continue;
        }
        BOOL plus = FALSE;
        int width = 0;
        ++at;
        if (*at == '+') {
            plus = TRUE;
            ++at;
        }
        for (; *at >= '0' && *at <= '9'; ++at) {
            width = width * 10 + (*at - '0');
        }
        // The l is skipped, not recorded: %d, %u and %X read a long either way, which on Windows
        // is as wide as an int.
        if (*at == 'l') {
            ++at;
        }
        if (*at == 's') {
            for (const char* text = va_arg(arguments, const char*); *text != '\0'; ++text) {
                Put(&line, *text);
            }
        } else if (*at == 'd') {
            const long value = va_arg(arguments, long);
            // Negating as unsigned gives the right magnitude even for the lowest long, whose
            // positive value does not fit: -2147483648 becomes 2147483648.
            PutNumber(&line, value < 0 ? 0ull - (unsigned long long)value : (unsigned long long)value, 10, width,
                      value < 0, plus && value >= 0);
        } else if (*at == 'u' || *at == 'X') {
            PutNumber(&line, va_arg(arguments, unsigned long), *at == 'X' ? 16 : 10, width, FALSE, FALSE);
        } else {
            // An unknown conversion prints the % and its letter and takes no argument. If the
            // format ends here, break keeps ++at from stepping past the terminator.
            Put(&line, '%');
            if (*at == '\0') {
                break;
            }
            Put(&line, *at);
        }
    }
    va_end(arguments);
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.text, (DWORD)line.length, &written, NULL);
}

BOOL Expect(BOOL condition, const char* what)
{
    if (condition) {
        InterlockedIncrement(&passed);
    } else {
        InterlockedIncrement(&failed);
        Say("FAILED: %s\n", what);
    }
    return condition;
}

BOOL ExpectHr(HRESULT actual, HRESULT expected, const char* what)
{
    if (actual != expected) {
        Say("FAILED: %s: 0x%08lX, expected 0x%08lX\n", what, (unsigned long)actual, (unsigned long)expected);
        InterlockedIncrement(&failed);
        return FALSE;
    }
    InterlockedIncrement(&passed);
    return TRUE;
}

BOOL ExpectCount(ULONG actual, ULONG expected, const char* what)
{
    if (actual != expected) {
        Say("FAILED: %s: %lu, expected %lu\n", what, (unsigned long)actual, (unsigned long)expected);
        InterlockedIncrement(&failed);
        return FALSE;
    }
    InterlockedIncrement(&passed);
    return TRUE;
}

int ReportTally(void)
{
    Say("%ld passed, %ld failed\n", (long)passed, (long)failed);
    return failed == 0 && passed > 0 ? 0 : 1;
}
