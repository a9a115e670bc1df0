// Page values to SQLite and back: JSON in placeholders, columns as JSON.
#pragma once

#include "core/json.hpp"

#include <cstdint>
#include <string>

#include <sqlite3.h>

namespace corvane::shell::sql {

// Binds one page value to placeholder `index` (1-based). Texts are bound without
// a copy: `value` must outlive the statement's next reset. Throws DatabaseError.
void bind_value(sqlite3* db, sqlite3_stmt* stmt, int index, const Json& value);

// The rows of an answer, written straight as the JSON text the page reads
// (no JSON value per column, none per byte of a blob), within a size limit:
// one array, or one row per line handed out in pieces.
class RowsText {
public:
    enum class Layout { array, lines };

    explicit RowsText(std::uint64_t limit, Layout layout = Layout::array)
        : m_text(layout == Layout::array ? "[" : ""), m_limit(limit), m_layout(layout) {}

    // Appends the current row of `stmt` as {"column": value, …}. Throws
    // ServiceError when the text would grow past the limit.
    void add_row(sqlite3_stmt* stmt);
    // The array, "[…]", or the lines not yet handed out; the writer is spent
    // afterwards.
    std::string take();
    // The lines written since the last call. What was handed out still counts
    // against the limit.
    std::string take_lines();
    std::size_t pending() const { return m_text.size(); }

private:
    void reserve_more(std::uint64_t bytes);
    void add_column(sqlite3_stmt* stmt, int column);

    std::string m_text;
    std::uint64_t m_handed_out = 0;
    std::uint64_t m_limit;
    Layout m_layout;
};

// "the answer is larger than the limit of {limit} bytes of JSON text".
std::string answer_too_large(std::uint64_t limit);

} // namespace corvane::shell::sql
