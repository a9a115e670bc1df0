/*
 * Walks a JSON text once without building a tree, and hands a visitor the wanted members of each
 * object that sits directly in a top-level array. Reader::run picks the shape from the first
 * character, then read_elements sends objects to read_object and only checks other elements.
 * Unwanted members go through skip_value, which applies the same grammar but keeps nothing. A
 * syntax error is thrown as Invalid and turned into a Pass carrying its offset. Text reaches the
 * visitor as a view, either into the input or into scratch buffers that the next object reuses.
 */
#include "core/json_elements.hpp"

#include "core/hex.hpp"
#include "core/utf8.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <system_error>
#include <vector>

namespace corvane::json_elements {

namespace {

// A whole number up to this many digits is exact as a JavaScript number.
constexpr std::size_t EXACT_DIGITS = 15;
// Nested values deeper than this are refused rather than walked.
constexpr std::size_t DEEPEST = 512;

struct Invalid {
    // Byte offset from the start of the whole text, byte order mark included.
    std::size_t at;
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The bytes with every ill-formed sequence as U+FFFD, one per maximal
// ill-formed part, as the page's decoder gives them.
void append_mended(std::string& out, std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        const auto step = utf8::next(bytes, at);
        if (step.status == utf8::Status::Valid)
            out.append(bytes.substr(at, step.length));
        else
            out.append(utf8::REPLACEMENT);
        at += step.length;
    }
}

class Reader {
public:
    Reader(std::string_view text, Visitor& visitor) : m_text(text), m_visitor(visitor) {}

    Pass run() {
        Pass pass;
        if (m_text.substr(0, 3) == "\xEF\xBB\xBF")
            m_at = 3;
        try {
            skip_space();
            if (peek() == '[') {
                pass.shape = Shape::array;
                pass.elements = read_elements();
            } else {
                // Only a guess from one character; skip_value then proves it. Empty text is first
                // taken for a number, and read_number refuses it.
                pass.shape = shape_at(peek());
                skip_value();
            }
            skip_space();
            // Only whitespace may follow the first value: "[] x" is invalid at offset 3.
            if (m_at != m_text.size())
                throw Invalid{m_at};
        } catch (const Invalid& invalid) {
            // Elements already given to the visitor are not taken back, so what it gathered must
            // be dropped when the shape is invalid.
            return Pass{Shape::invalid, 0, invalid.at};
        }
        return pass;
    }

private:
    // The end of the text reads as NUL, which starts no token, so cut-off input ends in fail
    // without a bounds check at each caller.
    char peek() const { return m_at < m_text.size() ? m_text[m_at] : '\0'; }
    [[noreturn]] void fail() const { throw Invalid{m_at}; }
    void expect(char c) {
        if (peek() != c)
            fail();
        ++m_at;
    }
    void skip_space() {
        while (m_at < m_text.size() && is_space(m_text[m_at]))
            ++m_at;
    }

    Shape shape_at(char c) const {
        switch (c) {
        case '{':
            return Shape::object;
        case '"':
            return Shape::text;
        case 't':
        case 'f':
            return Shape::boolean;
        case 'n':
            return Shape::null;
        default:
            return Shape::number;
        }
    }

    std::size_t read_elements() {
        expect('[');
        skip_space();
        std::size_t count = 0;
        if (peek() == ']') {
            ++m_at;
            return count;
        }
        for (;;) {
            skip_space();
            if (peek() == '{')
                read_object();
            else
                skip_value();
            // Counts elements of every kind, though the visitor hears only of the objects.
            ++count;
            skip_space();
            // After a comma the loop demands another value, so "[1,]" fails at the bracket.
            if (peek() == ',') {
                ++m_at;
                continue;
            }
            expect(']');
            return count;
        }
    }

    void read_object() {
        // Frees all scratch buffers for reuse. Views given out for the previous object may be
        // overwritten from here on, so the visitor has to copy what it keeps.
        m_used = 0;
        // An error inside the object leaves this call without a matching end_object.
        m_visitor.begin_object();
        expect('{');
        skip_space();
        if (peek() == '}') {
            ++m_at;
            m_visitor.end_object();
            return;
        }
        for (;;) {
            skip_space();
            const auto key = read_text(true);
            skip_space();
            expect(':');
            skip_space();
            // Asked for every member, so a repeated key is not merged: each wanted occurrence is
            // reported.
            if (m_visitor.wants(key))
                m_visitor.member(key, read_value());
            else
                skip_value();
            skip_space();
            if (peek() == ',') {
                ++m_at;
                continue;
            }
            expect('}');
            m_visitor.end_object();
            return;
        }
    }

    Value read_value() {
        Value value;
        switch (peek()) {
        case '"':
            value.kind = Value::Kind::text;
            value.text = read_text(true);
            break;
        case '{':
        case '[': {
            const auto start = m_at;
            skip_value();
            value.kind = Value::Kind::nested;
            // Nested values are passed on as raw JSON, with spacing and escapes untouched.
            value.text = m_text.substr(start, m_at - start);
            // skip_value lets ill-formed UTF-8 inside strings through, so it is mended here; a
            // valid value needs no copy.
            if (!utf8::is_valid(value.text)) {
                auto& mended = scratch();
                append_mended(mended, value.text);
                value.text = mended;
            }
            break;
        }
        case 't':
        case 'f':
            value.kind = Value::Kind::boolean;
            value.boolean = peek() == 't';
            skip_word(value.boolean ? "true" : "false");
            break;
        case 'n':
            skip_word("null");
            break;
        default:
            read_number(&value);
        }
        return value;
    }

    void skip_word(std::string_view word) {
        // Only the word itself is compared. For "truex" this succeeds, and the caller then fails
        // on the x where it wants a comma or an end.
        if (m_text.substr(m_at, word.size()) != word)
            fail();
        m_at += word.size();
    }

    // Checks a value of any kind and moves past it.
    void skip_value() {
        // Nesting lives on this stack instead of in recursion, so deep input cannot exhaust the
        // call stack.
        std::vector<char> open; // the closing bracket of each open value
        for (;;) {
            skip_space();
            const char c = peek();
            if (c == '{' || c == '[') {
                // The depth counts from the value being skipped: 512 open brackets pass and the
                // 513th fails.
                if (open.size() >= DEEPEST)
                    fail();
                ++m_at;
                open.push_back(c == '{' ? '}' : ']');
                skip_space();
                if (peek() == open.back()) {
                    ++m_at;
                    open.pop_back();
                } else {
                    // An object's first key is read here and later ones after their comma, so the
                    // outer loop always starts where a value must stand.
                    if (c == '{')
                        read_key();
                    continue;
                }
            } else if (c == '"') {
                read_text(false);
            } else if (c == 't') {
                skip_word("true");
            } else if (c == 'f') {
                skip_word("false");
            } else if (c == 'n') {
                skip_word("null");
            } else {
                read_number(nullptr);
            }
            // After a value: the next one of the open value, or its end.
            for (;;) {
                // Nothing is open any more, so the value is complete and the position is right
                // behind it.
                if (open.empty())
                    return;
                skip_space();
                if (peek() == ',') {
                    ++m_at;
                    if (open.back() == '}') {
                        skip_space();
                        read_key();
                    }
                    // Leaves only the inner loop; the outer one reads the value after the comma.
                    break;
                }
                // The bracket must match the innermost open one, so "[1}" fails. A closed value is
                // itself a finished value, so the loop goes round again for its parent: in
                // {"a":[1]} both brackets are closed here after the 1.
                expect(open.back());
                open.pop_back();
            }
        }
    }

    void read_key() {
        read_text(false);
        skip_space();
        expect(':');
    }

    // A number; its value when `out` is given.
    void read_number(Value* out) {
        const auto start = m_at;
        if (peek() == '-')
            ++m_at;
        // A leading zero ends the whole part: "012" stops after the 0, and the caller fails on the
        // 1.
        if (peek() == '0') {
            ++m_at;
        } else if (peek() >= '1' && peek() <= '9') {
            while (peek() >= '0' && peek() <= '9')
                ++m_at;
        } else {
            fail();
        }
        bool whole = true;
        if (peek() == '.') {
            whole = false;
            ++m_at;
            if (!(peek() >= '0' && peek() <= '9'))
                fail();
            while (peek() >= '0' && peek() <= '9')
                ++m_at;
        }
        if (peek() == 'e' || peek() == 'E') {
            whole = false;
            ++m_at;
            if (peek() == '+' || peek() == '-')
                ++m_at;
            if (!(peek() >= '0' && peek() <= '9'))
                fail();
            while (peek() >= '0' && peek() <= '9')
                ++m_at;
        }
        if (!out)
            return;
        const auto token = m_text.substr(start, m_at - start);
        const auto digits = token.size() - (token[0] == '-' ? 1 : 0);
        // 999999999999999, the largest 15-digit number, is below 2^53 and far inside 64 bits, so
        // the result of from_chars needs no check.
        if (whole && digits <= EXACT_DIGITS) {
            std::int64_t n = 0;
            std::from_chars(token.data(), token.data() + token.size(), n);
            out->kind = Value::Kind::integer;
            out->integer = n;
            return;
        }
        // As a JavaScript number reads it: the nearest double, which is an
        // integer again when it is whole and fits.
        double d = 0;
        if (std::from_chars(token.data(), token.data() + token.size(), d).ec != std::errc())
            d = std::strtod(std::string(token).c_str(), nullptr); // past the range: infinity or 0

        // The bound is 2^63 as a double, and staying below it keeps the cast defined. 1e3 comes
        // out as integer 1000, 9007199254740993 as integer 9007199254740992, and 1.5 stays real.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.2233720368547758e18) {
            out->kind = Value::Kind::integer;
            out->integer = static_cast<std::int64_t>(d);
        } else {
            out->kind = Value::Kind::real;
            out->real = d;
        }
    }

    // A string at the current position; its text when `decode`, else only checked.
    std::string_view read_text(bool decode) {
        expect('"');
        const auto start = m_at;
        // Stays true while there is no escape and no ill-formed byte; such a string is returned as
        // a view of the input without copying.
        bool plain = true;
        for (;;) {
            if (m_at >= m_text.size())
                fail();
            const auto c = static_cast<unsigned char>(m_text[m_at]);
            if (c == '"')
                break;
            if (c < 0x20)
                fail();
            if (c == '\\') {
                plain = false;
                // The escaped character is consumed together with its backslash, so an escaped
                // quote does not end the string.
                ++m_at;
                const char e = peek();
                if (e == 'u') {
                    for (std::size_t i = 1; i <= 4; ++i)
                        if (m_at + i >= m_text.size() || hex_value(m_text[m_at + i]) < 0)
                            fail();
                    // The u and its four hex digits.
                    m_at += 5;
                } else if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' ||
                           e == 't') {
                    ++m_at;
                } else {
                    fail();
                }
                continue;
            }
            if (c < 0x80) {
                ++m_at;
                continue;
            }
            const auto step = utf8::next(m_text, m_at);
            // Bad UTF-8 is not an error; it only sends the string through decoded for mending.
            if (step.status != utf8::Status::Valid)
                plain = false;
            m_at += step.length;
        }
        const auto raw = m_text.substr(start, m_at - start);
        ++m_at; // the closing quote
        if (!decode || plain)
            return raw;
        return decoded(raw);
    }

    // A checked string's content with its escapes resolved and bad bytes mended.
    std::string_view decoded(std::string_view raw) {
        auto& out = scratch();
        for (std::size_t i = 0; i < raw.size();) {
            const char c = raw[i];
            if (c != '\\') {
                const auto end = raw.find('\\', i);
                append_mended(out, raw.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i));
                if (end == std::string_view::npos)
                    break;
                i = end;
                continue;
            }
            const char e = raw[i + 1];
            if (e != 'u') {
                const char* plain = "\"\\/\b\f\n\r\t";
                const char* names = "\"\\/bfnrt";
                // The two tables run in parallel: n is at index 5 in names, and index 5 in plain
                // is the line feed.
                for (int k = 0; names[k]; ++k)
                    if (names[k] == e)
                        out += plain[k];
                i += 2;
                continue;
            }
            const auto unit = [&](std::size_t at) {
                unsigned v = 0;
                for (std::size_t k = 0; k < 4; ++k)
                    v = v << 4 | static_cast<unsigned>(hex_value(raw[at + k]));
                return v;
            };
            const unsigned first = unit(i + 2);
            i += 6;
            if (first >= 0xD800 && first <= 0xDBFF && i + 6 <= raw.size() && raw[i] == '\\' && raw[i + 1] == 'u') {
                const unsigned second = unit(i + 2);
                if (second >= 0xDC00 && second <= 0xDFFF) {
                    // Joins a surrogate pair: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
                    // 0x1F600.
                    utf8::append(out, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
                    i += 6;
                    continue;
                }
            }
            if (first >= 0xD800 && first <= 0xDFFF)
                out.append(utf8::REPLACEMENT);
            else
                utf8::append(out, first);
        }
        return out;
    }

    // A buffer that lives until the element ends; kept for the next element.
    std::string& scratch() {
        // Grows only when the current object needs more buffers than earlier ones did.
        if (m_used == m_scratch.size())
            m_scratch.emplace_back();
        auto& buffer = m_scratch[m_used++];
        buffer.clear();
        return buffer;
    }

    std::string_view m_text;
    Visitor& m_visitor;
    std::size_t m_at = 0;
    // Stable addresses: a deque never moves the strings it holds.
    std::deque<std::string> m_scratch;
    // Number of buffers the current object has taken; those below this index may still be viewed
    // by the visitor.
    std::size_t m_used = 0;
};

} // namespace

// The Reader and its scratch buffers end with this call, so scratch views must not be kept past
// it.
Pass read(std::string_view text, Visitor& visitor) { return Reader(text, visitor).run(); }

const char* shape_name(Shape shape) {
    switch (shape) {
    case Shape::array:
        return "array";
    case Shape::object:
        return "object";
    case Shape::text:
        return "string";
    case Shape::number:
        return "number";
    case Shape::boolean:
        return "boolean";
    case Shape::null:
        return "null";
    case Shape::invalid:
        break;
    }
    return "invalid";
}

} // namespace corvane::json_elements
