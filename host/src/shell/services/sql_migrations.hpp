// Schema migrations of a database, kept in its `schema_migrations` table.
#pragma once

#include "shell/services/migration.hpp"

#include <vector>

#include <sqlite3.h>

namespace corvane::shell::sql {

// The table the applied migrations are recorded in.
inline constexpr const char* MIGRATIONS_TABLE = "schema_migrations";

// Checks the applied history against the list and applies what is missing, in
// list order, each migration in its own transaction. Throws StartupError with
// the text start-up stops with.
void migrate(sqlite3* db, const std::vector<Migration>& migrations);

} // namespace corvane::shell::sql
