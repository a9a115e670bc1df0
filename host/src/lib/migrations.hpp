// The schema migrations of the local database, applied by the SQL service at start.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

enum class MigrationKind { Up };

struct Migration {
    std::int64_t version = 0;
    std::string description;
    // Passed to SQLite byte for byte: the database keeps its SHA-384, so any
    // change to a text (even whitespace) makes existing databases refuse it.
    std::string sql;
    MigrationKind kind = MigrationKind::Up;
};

// The database name the migrations belong to.
inline constexpr const char* DATABASE_NAME = "sqlite:database.db";

// Versions 1, 3, 4, 5 and 6, in the order they are applied.
std::vector<Migration> migrations();

} // namespace corvane
