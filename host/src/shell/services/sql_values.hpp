// Page values to SQLite and back: JSON in placeholders, columns as JSON.
#pragma once

#include "core/json.hpp"

#include <sqlite3.h>

namespace corvane::shell::sql {

// Binds one page value to placeholder `index` (1-based). Texts are bound without
// a copy: `value` must outlive the statement's next reset. Throws DatabaseError.
void bind_value(sqlite3* db, sqlite3_stmt* stmt, int index, const Json& value);

// The value of a column of the current row, as the page reads it.
Json column_value(sqlite3_stmt* stmt, int column);

} // namespace corvane::shell::sql
