// The UTF-8 decoder: what one step reads from well-formed and malformed bytes.
#include "core/utf8.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

using namespace corvane;
using utf8::Status;

namespace {

// One row of the table. For malformed input, length is how many bytes the step uses up; it is
// never 0 here, since a loop that adds it to its offset would otherwise stand still on a bad byte.
struct Case {
    const char* name;
    std::string_view bytes;
    Status status;
    std::size_t length;
    char32_t code_point; // checked only when valid
};

// `bytes` is read from its first byte; `length` is what the step consumes.
const Case CASES[] = {
    {"ASCII", "A", Status::Valid, 1, U'A'},
    {"NUL", std::string_view("\0", 1), Status::Valid, 1, 0},
    {"two bytes, lowest", "\xC2\x80", Status::Valid, 2, 0x80},
    {"two bytes, highest", "\xDF\xBF", Status::Valid, 2, 0x7FF},
    {"three bytes, lowest", "\xE0\xA0\x80", Status::Valid, 3, 0x800},
    {"three bytes, euro sign", "\xE2\x82\xAC", Status::Valid, 3, 0x20AC},
    {"three bytes, before the surrogates", "\xED\x9F\xBF", Status::Valid, 3, 0xD7FF},
    {"three bytes, U+FFFF", "\xEF\xBF\xBF", Status::Valid, 3, 0xFFFF},
    {"four bytes, lowest", "\xF0\x90\x80\x80", Status::Valid, 4, 0x10000},
    {"four bytes, highest", "\xF4\x8F\xBF\xBF", Status::Valid, 4, 0x10FFFF},
    {"only the first sequence is read", "\xC3\xA9\xC3\xA9", Status::Valid, 2, 0xE9},

    {"overlong two bytes (C0)", "\xC0\xAF", Status::Invalid, 1, 0},
    {"overlong two bytes (C1)", "\xC1\xBF", Status::Invalid, 1, 0},
    {"overlong three bytes", "\xE0\x80\xAF", Status::Invalid, 1, 0},
    {"overlong four bytes", "\xF0\x8F\xBF\xBF", Status::Invalid, 1, 0},
    {"lead surrogate", "\xED\xA0\x80", Status::Invalid, 1, 0},
    {"trail surrogate", "\xED\xBF\xBF", Status::Invalid, 1, 0},
    {"past U+10FFFF after F4", "\xF4\x90\x80\x80", Status::Invalid, 1, 0},
    {"past U+10FFFF, F5 lead", "\xF5\x80\x80\x80", Status::Invalid, 1, 0},
    {"five-byte lead", "\xF8\x88\x80\x80\x80", Status::Invalid, 1, 0},
    {"FF", "\xFF", Status::Invalid, 1, 0},
    {"lone continuation 80", "\x80", Status::Invalid, 1, 0},
    {"lone continuation BF", "\xBF\x41", Status::Invalid, 1, 0},
    {"lead then ASCII",
     "\xC3"
     "A",
     Status::Invalid, 1, 0},
    {"two of three, then ASCII",
     "\xE2\x82"
     "A",
     Status::Invalid, 2, 0},
    {"three of four, then a lead", "\xF0\x9F\x98\xC3\xA9", Status::Invalid, 3, 0},

    {"cut after the lead", "\xC3", Status::Truncated, 1, 0},
    {"cut inside three bytes", "\xE2\x82", Status::Truncated, 2, 0},
    {"cut inside four bytes", "\xF0\x9F\x98", Status::Truncated, 3, 0},
};

} // namespace

// Each row is decoded at offset 0. Invalid and Truncated differ by what stops the sequence: E2 82
// followed by 'A' is Invalid with length 2, while E2 82 at the end of the input is Truncated with
// length 2. A byte that cannot continue the sequence is not counted, so the 'A' is left for the
// next step.
TEST(Utf8, OneStepReadsOneSequenceOrTheBadBytes) {
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        const utf8::Step step = utf8::next(c.bytes, 0);
        EXPECT_EQ(step.status, c.status);
        EXPECT_EQ(step.length, c.length);
        if (c.status == Status::Valid) {
            EXPECT_EQ(step.code_point, c.code_point);
        }
    }
}

TEST(Utf8, StepsStartWhereTheyAreToldAndNeverReadPastTheEnd) {
    // Offsets: 'a' is at 0, E2 82 AC at 1 to 3, F0 9F at 4 and 5. The step at 4 finds a four-byte
    // lead with just one continuation before the end, hence Truncated with length 2.
    const std::string_view text = "a\xE2\x82\xAC\xF0\x9F";
    EXPECT_EQ(utf8::next(text, 1).code_point, 0x20ACu);
    const utf8::Step tail = utf8::next(text, 4);
    EXPECT_EQ(tail.status, Status::Truncated);
    EXPECT_EQ(tail.length, 2u);
    // A prefix that ends inside a sequence is cut off there, whatever follows it.
    EXPECT_EQ(utf8::next(text.substr(0, 3), 1).status, Status::Truncated);
}

TEST(Utf8, EncodingGivesBackTheBytesEveryValidStepRead) {
    // Every code point at the edges of each length and of the surrogate gap.
    for (unsigned cp : {0x0u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xD7FFu, 0xE000u, 0xFFFDu, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
        // append adds to the end of its string, so a fresh one per code point holds exactly one
        // sequence and its size is the length the step must report. U+D7FF, for instance, gives
        // the three bytes ED 9F BF.
        std::string bytes;
        utf8::append(bytes, static_cast<char32_t>(cp));
        const utf8::Step step = utf8::next(bytes, 0);
        EXPECT_EQ(step.status, Status::Valid) << std::hex << cp;
        EXPECT_EQ(step.length, bytes.size()) << std::hex << cp;
        EXPECT_EQ(step.code_point, static_cast<char32_t>(cp)) << std::hex << cp;
    }
    std::string replacement;
    utf8::append(replacement, 0xFFFD);
    // The encoder and the constant must agree on EF BF BD, the UTF-8 form of U+FFFD.
    EXPECT_EQ(replacement, utf8::REPLACEMENT);
}

TEST(Utf8, LeadBytesAndContinuationBytesAreTold) {
    // Filled by lead() when it returns true. The multi-byte calls use ASSERT_TRUE so that the
    // fields are not compared after a lead was refused.
    utf8::Lead lead;
    EXPECT_TRUE(utf8::lead('a', lead));
    EXPECT_EQ(lead.continuations, 0u);
    ASSERT_TRUE(utf8::lead(0xE0, lead));
    EXPECT_EQ(lead.continuations, 2u);
    // lo and hi bound the first continuation byte. After E0 it starts at A0, because E0 9F BF
    // would be an overlong U+07FF; after F4 it ends at 8F, because F4 90 80 80 would be 0x110000,
    // past the last code point.
    EXPECT_EQ(lead.lo, 0xA0);
    ASSERT_TRUE(utf8::lead(0xF4, lead));
    EXPECT_EQ(lead.hi, 0x8F);
    for (unsigned char bad : {0x80, 0xBF, 0xC0, 0xC1, 0xF5, 0xFF})
        EXPECT_FALSE(utf8::lead(bad, lead)) << int(bad);
    EXPECT_TRUE(utf8::is_continuation(0x80));
    EXPECT_TRUE(utf8::is_continuation(0xBF));
    EXPECT_FALSE(utf8::is_continuation(0xC0));
    EXPECT_FALSE(utf8::is_continuation('a'));
}

TEST(Utf8, WholeTextsAreCheckedAndLatin1BytesBecomeTheirCodePoints) {
    EXPECT_TRUE(utf8::is_valid(""));
    EXPECT_TRUE(utf8::is_valid("Serveur Fran\xC3\xA7"
                               "ais \xF0\x9F\x98\x80"));
    // E7 as a lead asks for two continuations, but 'a' (0x61) follows, so Latin-1 text of this
    // kind fails the check.
    EXPECT_FALSE(utf8::is_valid("Serveur Fran\xE7"
                                "ais"));
    EXPECT_FALSE(utf8::is_valid("cut \xE2\x82"));
    EXPECT_FALSE(utf8::is_valid("\xED\xA0\xBD surrogate"));

    // A byte from 80 up becomes two: E7 is U+00E7, whose upper bits go into C3 and lower six into
    // A7. ASCII bytes stay as they are.
    EXPECT_EQ(utf8::from_latin1("Programa\xE7\xE3o.m3u"), "Programa\xC3\xA7\xC3\xA3o.m3u");
    // Every byte stands for itself, controls and the C1 range included.
    EXPECT_EQ(utf8::from_latin1(std::string_view("\0\x7F\x80\xFF", 4)), std::string_view("\0\x7F\xC2\x80\xC3\xBF", 6));
}
