// The trace's line formatter: numbers as a support engineer reads them, the
// 256-character bound, and names that are cut but never over-read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/TraceLine.h"
#include "testsupport/CaseName.h"

namespace {

using orvantek::TraceLine;

std::u16string Repeated(char16_t c, std::size_t count)
{
    return std::u16string(count, c);
}

TEST(TraceLine, WritesNumbersInDecimalAndHresultHexAndEndsWithOneLineFeed)
{
    TraceLine line;
    // The last number is the largest 32-bit value; formatted as signed it would come out as -1.
    line.Text("a ").Decimal(0).Text(" ").Decimal(7).Text(" ").Decimal(4294967295u);
    // Hex pads to eight digits even for 0, whereas Decimal pads nothing.
    line.Text(" ").Hex(0).Text(" ").Hex(0x8007001Fu);
    EXPECT_STREQ(line.Finish(), "a 0 7 4294967295 0x00000000 0x8007001F\n");
    // Finishing twice adds nothing.
    EXPECT_STREQ(line.Finish(), "a 0 7 4294967295 0x00000000 0x8007001F\n");
}

TEST(TraceLine, AnOverlongLineKeepsItsStartAndEndsInAnEllipsisWithin256Characters)
{
    // The lengths lie on both sides of the limit, which counts the line feed. 255 characters and
    // the line feed make 256 and stay whole; from 256 on, 252 are kept, and three dots and the
    // line feed fill the line.
    for (const std::size_t length : {254u, 255u, 256u, 257u, 1000u}) {
        TraceLine line;
        line.Text(std::string(length, 'x').c_str());
        const std::string text = line.Finish();
        SCOPED_TRACE(length);
        if (length <= TraceLine::MAX_CHARS - 1) {
            EXPECT_EQ(text, std::string(length, 'x') + "\n");
        } else {
            EXPECT_EQ(text.size(), TraceLine::MAX_CHARS);
            EXPECT_EQ(text, std::string(TraceLine::MAX_CHARS - 4, 'x') + "...\n");
        }
    }
}

// One name and the quoted text expected for it. capacity is the buffer's size in characters, and
// shown is how many may be printed before the name is cut.
struct NameCase {
    const char* name;
    std::u16string text;  // the buffer's content, terminated only where the text says
    std::size_t capacity;
    std::size_t shown;
    const char* expected;
};

class TraceLineName : public testing::TestWithParam<NameCase> {};

TEST_P(TraceLineName, IsQuotedCutAndReadOnlyInsideItsBuffer)
{
    const NameCase& tested = GetParam();
    // Exactly `capacity` characters: under ASan a read past them is caught.
    std::vector<WCHAR> buffer(tested.capacity);
    // Positions past the text become 0, so a shorter text is terminated, while 6 characters in a
    // capacity of 6 leave no terminator at all.
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        buffer[i] = i < tested.text.size() ? static_cast<WCHAR>(tested.text[i]) : 0;
    }
    TraceLine line;
    line.Name(buffer.data(), buffer.size(), tested.shown);
    EXPECT_EQ(std::string(line.Finish()), std::string(tested.expected) + "\n");
}

// The dots come on top of the limit: nine characters with a limit of 8 print eight and the dots,
// exactly eight print none. In NotPrintable the line feed and both non-ASCII characters each
// become one question mark, but the quote inside the name is kept. Delete, 0x7F, is replaced as
// well, while ~, 0x7E, passes unchanged.
INSTANTIATE_TEST_SUITE_P(Cases, TraceLineName,
                         testing::Values(NameCase{"Short", u"Video Renderer", 128, 64, "\"Video Renderer\""},
                                         NameCase{"Empty", u"", 1, 64, "\"\""},
                                         NameCase{"ExactlyShown", Repeated(u'n', 8), 9, 8, "\"nnnnnnnn\""},
                                         NameCase{"LongerThanShown", Repeated(u'n', 9), 10, 8, "\"nnnnnnnn...\""},
                                         // A full buffer without a terminator ends at the buffer.
                                         NameCase{"UnterminatedFillsBuffer", Repeated(u'n', 6), 6, 8, "\"nnnnnn\""},
                                         NameCase{"UnterminatedCutAtShown", Repeated(u'n', 10), 10, 8,
                                                  "\"nnnnnnnn...\""},
                                         NameCase{"NotPrintable", u"a\nb\u00e9c\u4e2d\"", 16, 64, "\"a?b?c?\"\""},
                                         NameCase{"Delete", u"a\u007fb~", 16, 64, "\"a?b~\""}),
                         testsupport::CaseName());

TEST(TraceLine, ANullNameIsEmpty)
{
    TraceLine line;
    // The size claims 128 characters that do not exist, so the pointer must be tested before any
    // read.
    line.Name(nullptr, 128, 64);
    EXPECT_STREQ(line.Finish(), "\"\"\n");
}

}  // namespace
