/*
 * Decodes and encodes UTF-8 one sequence at a time, keeping no state between calls. Validation
 * walks the text by the decoder's reported lengths, and the Latin-1 conversion feeds each byte to
 * the encoder.
 */
#include "core/utf8.hpp"

namespace corvane::utf8 {

Step next(std::string_view text, std::size_t at) {
    const auto first = static_cast<unsigned char>(text[at]);
    if (first < 0x80)
        return {Status::Valid, 1, first};
    Lead info;
    if (!lead(first, info))
        return {Status::Invalid, 1, 0};
    // The payload bits of the lead: 5, 4 or 3 of them.
    char32_t value = first & (0x3Fu >> info.continuations);
    unsigned char lo = info.lo, hi = info.hi;
    std::size_t k = at + 1;
    // E2 82 AC starts with value 2, then becomes 0x82 and finally 0x20AC.
    for (unsigned seen = 0; seen < info.continuations; ++seen, ++k) {
        if (k >= text.size())
            return {Status::Truncated, k - at, 0};
        const auto byte = static_cast<unsigned char>(text[k]);
        // The byte that does not fit is left out of the length, so a caller can resume on it: E2
        // 82 41 gives Invalid with length 2.
        if (byte < lo || byte > hi)
            return {Status::Invalid, k - at, 0};
        value = (value << 6) | (byte & 0x3Fu);
        // The lead narrows only the second byte; keeping E0's lower bound of 0xA0 would reject E0
        // A4 80.
        lo = 0x80;
        hi = 0xBF;
    }
    return {Status::Valid, k - at, value};
}

void append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool is_valid(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const Step step = next(text, i);
        if (step.status != Status::Valid)
            return false;
        // A valid length is at least 1, so the loop always advances.
        i += step.length;
    }
    return true;
}

std::string from_latin1(std::string_view bytes) {
    std::string out;
    // Bytes from 0x80 up encode to two bytes, so this is the upper bound.
    out.reserve(bytes.size() * 2);
    for (const char c : bytes)
        append(out, static_cast<unsigned char>(c));
    return out;
}

} // namespace corvane::utf8
