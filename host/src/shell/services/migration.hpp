// One schema migration of a database the SQL service opens.
#pragma once

#include <cstdint>
#include <string>

namespace corvane::shell {

// The database the program's own migrations belong to.
inline constexpr const char* DATABASE_NAME = "sqlite:database.db";

enum class MigrationKind { Up };

struct Migration {
    std::int64_t version = 0;
    std::string description;
    // Passed to SQLite byte for byte: the database keeps its SHA-384, so any
    // change to a text (even whitespace) makes existing databases refuse it.
    std::string sql;
    MigrationKind kind = MigrationKind::Up;
};

} // namespace corvane::shell
