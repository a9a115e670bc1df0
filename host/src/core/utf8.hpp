// One UTF-8 decoder: a step that reads one sequence and says what it found;
// each caller decides what becomes of malformed bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::utf8 {

// U+FFFD, the replacement character, encoded.
inline constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// What a lead byte starts: how many continuation bytes follow, and the bounds
// of the first of them (the later ones are always 0x80..0xBF). Bounds that
// narrow the second byte are what rule out overlong forms, surrogates and
// code points past U+10FFFF.
struct Lead {
    unsigned continuations = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
};

// False for bytes that cannot start a sequence: continuation bytes,
// 0xC0, 0xC1 and 0xF5..0xFF. ASCII starts a sequence with no continuation.
// Inline: validators call it for every non-ASCII character.
inline bool lead(unsigned char c, Lead& out) {
    out = Lead{};
    if (c < 0x80)
        return true;
    if (c >= 0xC2 && c <= 0xDF) {
        out.continuations = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        out.continuations = 2;
        if (c == 0xE0)
            out.lo = 0xA0; // below: overlong
        if (c == 0xED)
            out.hi = 0x9F; // above: surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        out.continuations = 3;
        if (c == 0xF0)
            out.lo = 0x90; // below: overlong
        if (c == 0xF4)
            out.hi = 0x8F; // above: past U+10FFFF
    } else {
        return false;
    }
    return true;
}

inline bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

enum class Status {
    Valid,     // a well-formed sequence of `length` bytes
    Invalid,   // `length` bytes (at least one) that no sequence can start with
    Truncated, // the text ends inside a sequence that is well formed so far
};

struct Step {
    Status status;
    // Valid: the sequence. Invalid: the maximal ill-formed prefix, that is the
    // lead and the continuation bytes that fit it, up to the byte that does
    // not. Truncated: every byte left.
    std::size_t length;
    char32_t code_point; // only when Valid
};

// Reads the sequence that starts at `at` (< text.size()).
Step next(std::string_view text, std::size_t at);

// Appends the encoding of `code_point` (at most U+10FFFF, not a surrogate).
void append(std::string& out, char32_t code_point);

// Whether every byte belongs to a well-formed sequence.
bool is_valid(std::string_view text);

// Each byte as the code point of the same number (ISO-8859-1), encoded.
std::string from_latin1(std::string_view bytes);

} // namespace corvane::utf8
