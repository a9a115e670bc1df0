#include "shell/services/sql_error.hpp"

namespace corvane::shell::sql {

namespace {
// A statement is prepared, and refused, on the thread that reports it.
thread_local const char* t_refusal = nullptr;
} // namespace

void note_refusal(const char* why) { t_refusal = why; }

std::string database_error(sqlite3* db) {
    const int code = sqlite3_extended_errcode(db);
    std::string text = "error returned from database: (code: " + std::to_string(code) + ") " + sqlite3_errmsg(db);
    if (code == SQLITE_AUTH && t_refusal)
        text = text + ": " + t_refusal;
    t_refusal = nullptr;
    return text;
}

std::string database_error(int code) {
    return "error returned from database: (code: " + std::to_string(code) + ") " + sqlite3_errstr(code);
}

DatabaseError last_error(sqlite3* db) {
    const int code = sqlite3_extended_errcode(db);
    return DatabaseError(database_error(db), code);
}

StartupCause startup_cause(int code, StartupCause otherwise) {
    switch (code & 0xff) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return StartupCause::not_a_database;
    case SQLITE_READONLY:
        return StartupCause::unwritable;
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_IOERR:
        return StartupCause::unreadable;
    case SQLITE_FULL:
        return StartupCause::other;
    default:
        return otherwise;
    }
}

void exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw last_error(db);
}

StatementPtr prepare(sqlite3* db, std::string_view sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK)
        throw last_error(db);
    return StatementPtr(raw);
}

void step_done(sqlite3* db, sqlite3_stmt* stmt) {
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        throw last_error(db);
}

} // namespace corvane::shell::sql
