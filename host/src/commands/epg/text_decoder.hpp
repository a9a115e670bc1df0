// Byte streams to UTF-8 text: a strict UTF-8 check, and the lenient decoding of HTTP bodies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane::epg {

// Checks UTF-8 piece by piece; a character may be split across pieces.
class Utf8Validator {
public:
    // False at the first malformed byte; stays false.
    bool check(const char* data, std::size_t size);
    // False when the text ended inside a character.
    bool finish() const { return m_ok && m_need == 0; }

private:
    bool m_ok = true;
    unsigned m_need = 0;       // continuation bytes still expected
    unsigned char m_lo = 0x80; // bounds of the next continuation byte
    unsigned char m_hi = 0xbf;
};

enum class Encoding { Utf8, Utf16Le, Utf16Be, Windows1252 };

// The encoding a WHATWG label names; unknown or unsupported labels give UTF-8.
Encoding encoding_for_label(std::string_view label);

// The charset parameter of a Content-Type value, or empty when there is none
// or the value is not a well-formed media type of visible ASCII.
std::string charset_of_content_type(std::string_view content_type);

// Decodes a body to UTF-8: a byte-order mark wins, else `fallback`.
// Malformed input becomes U+FFFD, so decoding never fails.
class TextDecoder {
public:
    explicit TextDecoder(Encoding fallback) : m_encoding(fallback) {}

    // Appends the decoded text of this piece to `out`.
    void decode(const char* data, std::size_t size, std::string& out);
    void finish(std::string& out);

private:
    void take_head(std::string& out);
    void decode_utf8(const unsigned char* p, std::size_t n, std::string& out);
    void decode_utf16(const unsigned char* p, std::size_t n, std::string& out);

    Encoding m_encoding;
    bool m_bom_checked = false;
    std::string m_head;    // first bytes, until the mark can be decided
    std::string m_pending; // an incomplete sequence carried to the next piece
    std::uint16_t m_lead_surrogate = 0;
};

} // namespace corvane::epg
