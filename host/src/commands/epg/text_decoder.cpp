/*
 * Turns byte pieces into UTF-8 text and checks UTF-8, neither of which needs a character to lie
 * within one piece. TextDecoder first gathers three bytes to look for a byte-order mark, then
 * sends each piece to the routine for its encoding; an unfinished sequence waits in m_pending or
 * m_lead_surrogate for the next call. finish must come last, since it releases a short head and
 * replaces what is still unfinished. Two helpers lead from a Content-Type value to a charset name
 * and from that name to an Encoding.
 */
#include "commands/epg/text_decoder.hpp"

#include "core/utf8.hpp"

#include <algorithm>
#include <cctype>

namespace corvane::epg {

namespace {

// Indexed by byte minus 0x80, so it covers 0x80 to 0x9f; bytes from 0xa0 up equal their code point
// and need no entry.
constexpr std::uint16_t WINDOWS_1252_HIGH[32] = {
    0x20ac, 0x0081, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008d, 0x017d, 0x008f, 0x0090, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022,
    0x2013, 0x2014, 0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0x009d, 0x017e, 0x0178,
};

std::string lower_trimmed(std::string_view text) {
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
    while (!text.empty() && ws(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && ws(text.back()))
        text.remove_suffix(1);
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

// m_need, m_lo and m_hi carry an open character from one call to the next. With m_need at zero the
// next byte must be ASCII or a lead byte.
bool Utf8Validator::check(const char* data, std::size_t size) {
    if (!m_ok)
        return false;
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    const unsigned char* end = p + size;
    while (p < end) {
        if (m_need == 0) {
            // Runs of ASCII go eight bytes at a time.
            while (end - p >= 8) {
                std::uint64_t word;
                __builtin_memcpy(&word, p, 8);
                // Each mask bit is the top bit of one byte, so a non-ASCII byte ends the fast run;
                // p has not moved, and the same bytes are then read singly.
                if (word & 0x8080808080808080ull)
                    break;
                p += 8;
            }
            if (p == end)
                break;
            const unsigned char c = *p++;
            if (c < 0x80)
                continue;
            utf8::Lead lead;
            if (!utf8::lead(c, lead))
                return m_ok = false;
            m_need = lead.continuations;
            m_lo = lead.lo;
            m_hi = lead.hi;
        } else {
            const unsigned char c = *p++;
            if (c < m_lo || c > m_hi)
                return m_ok = false;
            // The lead byte's bounds hold for the first continuation byte alone: after 0xe0 UTF-8
            // demands 0xa0 to 0xbf, while later bytes may be 0x80 to 0xbf.
            m_lo = 0x80;
            m_hi = 0xbf;
            --m_need;
        }
    }
    return true;
}

// Compares whole labels after trimming and lower-casing, so ` Latin1 ` gives Windows1252. ASCII
// and ISO-8859-1 labels map there too, as the WHATWG standard has it.
Encoding encoding_for_label(std::string_view label) {
    const std::string name = lower_trimmed(label);
    static constexpr const char* LATIN[] = {
        "ansi_x3.4-1968", "ascii",        "cp1252",   "cp819",      "csisolatin1",     "ibm819", "iso-8859-1",
        "iso-ir-100",     "iso8859-1",    "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1",     "latin1",
        "us-ascii",       "windows-1252", "x-cp1252"};
    for (const char* l : LATIN)
        if (name == l)
            return Encoding::Windows1252;
    if (name == "unicodefffe" || name == "utf-16be")
        return Encoding::Utf16Be;
    if (name == "csunicode" || name == "iso-10646-ucs-2" || name == "ucs-2" || name == "unicode" ||
        name == "unicodefeff" || name == "utf-16" || name == "utf-16le")
        return Encoding::Utf16Le;
    return Encoding::Utf8;
}

// Walks type, slash and subtype, then the parameters. The first non-empty charset wins: `text/xml;
// charset="utf-8"; charset=latin1` gives `utf-8`. A fault further on, such as text after a closing
// quote, returns empty even if a charset was already found.
std::string charset_of_content_type(std::string_view value) {
    for (char c : value)
        if (!(c == '\t' || (c >= 0x20 && c <= 0x7e)))
            return {};
    auto is_token = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) ||
               std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    };
    auto skip_ws = [&](std::size_t& i) {
        while (i < value.size() && (value[i] == ' ' || value[i] == '\t'))
            ++i;
    };
    std::size_t i = 0;
    skip_ws(i);
    auto token = [&](std::size_t& at) {
        const std::size_t from = at;
        while (at < value.size() && is_token(value[at]))
            ++at;
        return value.substr(from, at - from);
    };
    if (token(i).empty() || i >= value.size() || value[i] != '/')
        return {};
    ++i;
    if (token(i).empty())
        return {};
    std::string charset;
    while (true) {
        skip_ws(i);
        if (i >= value.size())
            break;
        if (value[i] != ';')
            return {};
        ++i;
        skip_ws(i);
        const std::string name = lower_trimmed(token(i));
        if (i >= value.size() || value[i] != '=') {
            // A parameter without a value is passed over.
            while (i < value.size() && value[i] != ';')
                ++i;
            continue;
        }
        ++i;
        std::string param;
        if (i < value.size() && value[i] == '"') {
            ++i;
            while (i < value.size() && value[i] != '"') {
                // A backslash takes the next character as it is, so an escaped quote does not end
                // the value.
                if (value[i] == '\\' && i + 1 < value.size())
                    ++i;
                param += value[i++];
            }
            if (i < value.size())
                ++i;
        } else {
            while (i < value.size() && value[i] != ';')
                param += value[i++];
            while (!param.empty() && (param.back() == ' ' || param.back() == '\t'))
                param.pop_back();
        }
        if (name == "charset" && charset.empty())
            charset = param;
    }
    return charset;
}

// Runs once, from decode with three bytes or more, or from finish with fewer. m_bom_checked is set
// first so that the decode call below decodes the bytes instead of collecting them again.
void TextDecoder::take_head(std::string& out) {
    m_bom_checked = true;
    std::size_t skip = 0;
    const auto* h = reinterpret_cast<const unsigned char*>(m_head.data());
    if (m_head.size() >= 3 && h[0] == 0xef && h[1] == 0xbb && h[2] == 0xbf)
        m_encoding = Encoding::Utf8, skip = 3;
    else if (m_head.size() >= 2 && h[0] == 0xff && h[1] == 0xfe)
        m_encoding = Encoding::Utf16Le, skip = 2;
    else if (m_head.size() >= 2 && h[0] == 0xfe && h[1] == 0xff)
        m_encoding = Encoding::Utf16Be, skip = 2;
    const std::string head = m_head.substr(skip);
    m_head = std::string();
    decode(head.data(), head.size(), out);
}

void TextDecoder::decode(const char* data, std::size_t size, std::string& out) {
    if (!m_bom_checked) {
        m_head.append(data, size);
        if (m_head.size() >= 3)
            take_head(out);
        return;
    }
    if (size == 0)
        return;
    std::string joined;
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    // The carried bytes go in front of the new ones. joined is declared outside this block because
    // p points into it until the switch is done.
    if (!m_pending.empty()) {
        joined = m_pending + std::string(data, size);
        m_pending.clear();
        p = reinterpret_cast<const unsigned char*>(joined.data());
        size = joined.size();
    }
    switch (m_encoding) {
    case Encoding::Utf8:
        decode_utf8(p, size, out);
        break;
    case Encoding::Utf16Le:
    case Encoding::Utf16Be:
        decode_utf16(p, size, out);
        break;
    case Encoding::Windows1252:
        out.reserve(out.size() + size);
        for (std::size_t i = 0; i < size; ++i) {
            const unsigned char c = p[i];
            if (c < 0x80)
                out += static_cast<char>(c);
            else if (c < 0xa0)
                utf8::append(out, WINDOWS_1252_HIGH[c - 0x80]);
            else
                utf8::append(out, c);
        }
        break;
    }
}

void TextDecoder::decode_utf8(const unsigned char* p, std::size_t n, std::string& out) {
    const std::string_view text(reinterpret_cast<const char*>(p), n);
    out.reserve(out.size() + n);
    for (std::size_t i = 0; i < n;) {
        if (p[i] < 0x80) {
            out += static_cast<char>(p[i++]);
            continue;
        }
        const utf8::Step step = utf8::next(text, i);
        switch (step.status) {
        case utf8::Status::Valid:
            out.append(text.substr(i, step.length));
            break;
        // The maximal valid prefix becomes one U+FFFD; the offending byte is read again.
        case utf8::Status::Invalid:
            out += utf8::REPLACEMENT;
            break;
        // Incomplete at the end of this piece: carry it over.
        case utf8::Status::Truncated:
            // Kept from the lead byte on, so the next call reads the character again as a whole.
            m_pending.assign(text.substr(i));
            return;
        }
        i += step.length;
    }
}

void TextDecoder::decode_utf16(const unsigned char* p, std::size_t n, std::string& out) {
    std::size_t i = 0;
    for (; i + 1 < n; i += 2) {
        const std::uint16_t unit = m_encoding == Encoding::Utf16Le ? static_cast<std::uint16_t>(p[i] | (p[i + 1] << 8))
                                                                   : static_cast<std::uint16_t>((p[i] << 8) | p[i + 1]);
        if (m_lead_surrogate) {
            const std::uint16_t lead = m_lead_surrogate;
            m_lead_surrogate = 0;
            if (unit >= 0xdc00 && unit <= 0xdfff) {
                // For lead 0xd83d and trail 0xde00 this is 0x10000 + (0x3d << 10) + 0x200 =
                // 0x1f600.
                utf8::append(out, 0x10000 + ((lead - 0xd800u) << 10) + (unit - 0xdc00u));
                continue;
            }
            // The stored lead had no partner and is replaced; the current unit is then judged on
            // its own and may itself be a lead.
            utf8::append(out, 0xfffd);
        }
        if (unit >= 0xd800 && unit <= 0xdbff)
            m_lead_surrogate = unit;
        else if (unit >= 0xdc00 && unit <= 0xdfff)
            utf8::append(out, 0xfffd);
        else
            utf8::append(out, unit);
    }
    // An odd last byte waits for its other half.
    if (i < n)
        m_pending.assign(reinterpret_cast<const char*>(p + i), n - i);
}

void TextDecoder::finish(std::string& out) {
    if (!m_bom_checked)
        take_head(out);
    // One replacement stands for everything unfinished, even a lead surrogate followed by an odd
    // byte. m_bom_checked stays set, so an object serves one body.
    if (!m_pending.empty() || m_lead_surrogate)
        utf8::append(out, 0xfffd);
    m_pending.clear();
    m_lead_surrogate = 0;
}

} // namespace corvane::epg
