/*
 * Carries values between JSON and SQLite: bind_value puts one JSON value on a placeholder, and
 * RowsText writes result rows as JSON text into one string. add_row writes the braces and keys and
 * calls add_column for the values; pieces are measured first and announced to reserve_more, which
 * throws before the text would pass the limit. Measuring and writing must therefore agree to the
 * byte, which text_size and append_text achieve by sharing walk_text. At the end take closes the
 * array, while take_lines can be called between rows to hand over what has gathered.
 */
#include "shell/services/sql_values.hpp"

#include "core/json_text.hpp"
#include "core/utf8.hpp"
#include "shell/services/sql_error.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

namespace corvane::shell::sql {

namespace {

// [0,255] passes; [1,256], [-1] and [1.5] do not. An empty array passes too, so it is bound as a
// blob and not as the text "[]".
bool is_byte_array(const Json& value) {
    for (const auto& element : value) {
        if (element.is_number_unsigned()
                ? element.get<std::uint64_t>() > 255
                : !element.is_number_integer() || element.get<std::int64_t>() < 0 || element.get<std::int64_t>() > 255)
            return false;
    }
    return true;
}

} // namespace

void bind_value(sqlite3* db, sqlite3_stmt* stmt, int index, const Json& value) {
    int rc = SQLITE_OK;
    switch (value.type()) {
    case Json::value_t::null:
        rc = sqlite3_bind_null(stmt, index);
        break;
    case Json::value_t::boolean:
        rc = sqlite3_bind_int(stmt, index, value.get<bool>() ? 1 : 0);
        break;
    case Json::value_t::number_integer:
        rc = sqlite3_bind_int64(stmt, index, value.get<std::int64_t>());
        break;
    case Json::value_t::number_unsigned: {
        auto n = value.get<std::uint64_t>();
        // Beyond the signed range SQLite itself keeps such a literal as REAL.
        rc = n <= static_cast<std::uint64_t>(std::numeric_limits<sqlite3_int64>::max())
                 ? sqlite3_bind_int64(stmt, index, static_cast<sqlite3_int64>(n))
                 : sqlite3_bind_double(stmt, index, static_cast<double>(n));
        break;
    }
    case Json::value_t::number_float:
        rc = sqlite3_bind_double(stmt, index, value.get<double>());
        break;
    case Json::value_t::string: {
        const auto& text = value.get_ref<const std::string&>();
        // SQLITE_STATIC makes SQLite read the caller's string in place, so the value must stay
        // alive and unchanged while the statement may still use the binding. The array and default
        // cases bind local strings, which is why they ask for a copy with SQLITE_TRANSIENT.
        rc = sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
        break;
    }
    case Json::value_t::array:
        // An array of byte values is a blob: the form a blob column reads back as.
        if (is_byte_array(value)) {
            std::string bytes;
            for (const auto& element : value)
                bytes += static_cast<char>(element.get<int>());
            // An empty array becomes a blob of length zero, which is not NULL to a NOT NULL
            // column.
            rc = bytes.empty() ? sqlite3_bind_zeroblob(stmt, index, 0)
                               : sqlite3_bind_blob64(stmt, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
            break;
        }
        // Other arrays are bound as JSON text, as objects are: [1,256] arrives as those seven
        // characters.
        [[fallthrough]];
    default: {
        auto text = json_text(value);
        rc = sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    }
    if (rc != SQLITE_OK)
        throw DatabaseError(database_error(db));
}

namespace {

constexpr char HEX[] = "0123456789abcdef";

// How a character below 0x80 is written in a JSON string: "" when as it is.
std::string_view escape_of(unsigned char c) {
    switch (c) {
    case '"':
        return "\\\"";
    case '\\':
        return "\\\\";
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    case '\t':
        return "\\t";
    case '\b':
        return "\\b";
    case '\f':
        return "\\f";
    default:
        return c < 0x20 ? "\\u00" : "";
    }
}

// Walks a TEXT value as it is written in JSON: escaped as JSON writers do,
// bytes that are not UTF-8 replaced by U+FFFD. `piece` gets each part.
template <typename Piece>
void walk_text(std::string_view text, Piece&& piece) {
    // Characters that need no change are not passed on singly but wait in the run from here to i.
    // For a"b the pieces are a, the escaped quote, then b.
    std::size_t plain = 0; // start of the run written as it is
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const utf8::Step step = utf8::next(text, i);
            // Valid multi-byte characters stay in the run unescaped. For an invalid one the run
            // ends before it and restarts after it, so its bytes are left out and one replacement
            // stands for the whole step.
            if (step.status != utf8::Status::Valid) {
                piece(text.substr(plain, i - plain));
                piece(utf8::REPLACEMENT);
                plain = i + step.length;
            }
            i += step.length;
            continue;
        }
        const auto escape = escape_of(c);
        if (!escape.empty()) {
            piece(text.substr(plain, i - plain));
            piece(escape);
            if (escape == "\\u00") {
                const char digits[2] = {HEX[c >> 4], HEX[c & 0xF]};
                piece(std::string_view(digits, 2));
            }
            plain = i + 1;
        }
        ++i;
    }
    piece(text.substr(plain));
}

std::uint64_t text_size(std::string_view text) {
    // The 2 is for the quotes append_text adds. The letters a and b with a newline between them
    // count 2 + 1 + 2 + 1 = 6.
    std::uint64_t total = 2;
    walk_text(text, [&](std::string_view part) { total += part.size(); });
    return total;
}

void append_text(std::string& out, std::string_view text) {
    out += '"';
    walk_text(text, [&](std::string_view part) { out.append(part); });
    out += '"';
}

// "[0,255,7]": as many bytes of text as the blob's byte values take.
std::uint64_t blob_text_size(const unsigned char* bytes, std::size_t size) {
    // Brackets and commas first, then digits: for 0, 255, 7 that is 4 and 1 + 3 + 1, together the
    // 9 characters append_blob writes.
    std::uint64_t total = 2 + (size ? size - 1 : 0);
    for (std::size_t i = 0; i < size; ++i)
        total += bytes[i] >= 100 ? 3 : bytes[i] >= 10 ? 2 : 1;
    return total;
}

void append_blob(std::string& out, const unsigned char* bytes, std::size_t size) {
    out += '[';
    for (std::size_t i = 0; i < size; ++i) {
        if (i)
            out += ',';
        const unsigned b = bytes[i];
        if (b >= 100)
            out += static_cast<char>('0' + b / 100);
        // Tests the whole value, not the tens digit, so that 205 keeps its middle zero.
        if (b >= 10)
            out += static_cast<char>('0' + b / 10 % 10);
        out += static_cast<char>('0' + b % 10);
    }
    out += ']';
}

} // namespace

std::string answer_too_large(std::uint64_t limit) {
    return "the answer is larger than the limit of " + std::to_string(limit) + " bytes of JSON text";
}

// Must be called before the bytes are appended. The first test keeps m_limit - bytes from wrapping
// below zero. With a limit of 100 and 90 bytes held, 9 more pass (91 is not above 91) and 10 throw
// (91 is above 90).
void RowsText::reserve_more(std::uint64_t bytes) {
    // The closing bracket still has to fit.
    if (bytes > m_limit || m_handed_out + m_text.size() + 1 > m_limit - bytes)
        throw ServiceError(answer_too_large(m_limit));
    // Grown as a string grows, but never far past the limit; with room for
    // the closing brackets and the reply's envelope, so that a large answer
    // is not copied again to add them.
    constexpr std::size_t ROOM = 64;
    // The check above leaves wanted below m_limit, as std::clamp needs its bounds in order. At
    // capacity 100 with 120 wanted, a limit of 1000 reserves 200 + 64 and a limit of 150 reserves
    // 150 + 64.
    const auto wanted = m_text.size() + static_cast<std::size_t>(bytes);
    if (wanted > m_text.capacity())
        m_text.reserve(std::clamp<std::uint64_t>(std::uint64_t{m_text.capacity()} * 2, wanted, m_limit) + ROOM);
}

void RowsText::add_row(sqlite3_stmt* stmt) {
    // Enough for a comma and a brace; where only the brace is written, one byte more than needed
    // is asked for.
    reserve_more(2);
    if (m_layout == Layout::array)
        m_text += m_text.size() > 1 ? ",{" : "{";
    else
        m_text += '{';
    const int columns = sqlite3_column_count(stmt);
    for (int c = 0; c < columns; ++c) {
        if (c) {
            reserve_more(1);
            m_text += ',';
        }
        // SQLite returns null here when memory runs out; the key is then empty. Columns that share
        // a name give repeated keys in the object.
        const char* name = sqlite3_column_name(stmt, c);
        const std::string_view key = name ? name : "";
        reserve_more(text_size(key) + 1);
        append_text(m_text, key);
        m_text += ':';
        add_column(stmt, c);
    }
    const std::string_view close = m_layout == Layout::array ? "}" : "}\n";
    reserve_more(close.size());
    m_text += close;
}

void RowsText::add_column(sqlite3_stmt* stmt, int column) {
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER: {
        const auto digits = std::to_string(sqlite3_column_int64(stmt, column));
        reserve_more(digits.size());
        m_text += digits;
        break;
    }
    case SQLITE_FLOAT: {
        const double value = sqlite3_column_double(stmt, column);
        // JSON has no way to write an infinity, which a REAL can hold, so it becomes null.
        const auto number = std::isfinite(value) ? json_text(Json(value)) : std::string("null");
        reserve_more(number.size());
        m_text += number;
        break;
    }
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
        const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, column));
        const std::string_view value(text ? text : "", size);
        reserve_more(text_size(value));
        append_text(m_text, value);
        break;
    }
    case SQLITE_BLOB: {
        const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, column));
        const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, column));
        reserve_more(blob_text_size(bytes, size));
        append_blob(m_text, bytes, size);
        break;
    }
    default:
        reserve_more(4);
        m_text += "null";
    }
}

// The bracket needs no reserve_more, which holds one byte back for it. The text is moved out, so
// this is the last call on the rows.
std::string RowsText::take() {
    if (m_layout == Layout::array)
        m_text += ']';
    return std::move(m_text);
}

// Leaves an empty string to go on with, while the total handed out still counts against the limit:
// after 600 of 1000 bytes, 399 more fit.
std::string RowsText::take_lines() {
    m_handed_out += m_text.size();
    return std::exchange(m_text, std::string());
}

} // namespace corvane::shell::sql
