// SQLite handle owners and the database error every SQL file reports with.
#pragma once

#include "core/handle.hpp"
#include "shell/host_service.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <sqlite3.h>

namespace corvane::shell::sql {

using ConnectionPtr = Handle<sqlite3, sqlite3_close_v2>;
using StatementPtr = Handle<sqlite3_stmt, sqlite3_finalize>;

// A failed statement, already in the text the page or start-up reports.
class DatabaseError : public ServiceError {
public:
    using ServiceError::ServiceError;
    // With SQLite's extended result code, which start-up tells the user about.
    DatabaseError(const std::string& text, int code) : ServiceError(text), m_code(code) {}
    // 0 where the thrower did not keep it.
    int code() const { return m_code; }

private:
    int m_code = 0;
};

// The error of the connection's last failure, with its code.
DatabaseError last_error(sqlite3* db);

// What a failure with SQLite's result code says of the file, for a start
// that stops on it; `otherwise` for a code that says nothing of it.
StartupCause startup_cause(int code, StartupCause otherwise);

// Below this much room for an ordinary user, a disk counts as full.
inline constexpr std::uint64_t FULL_DISK_ROOM = std::uint64_t{1} << 20;

// The failure of a start at the database `file`, its cause judged again at
// the place: SQLite says a file cannot be opened, read or written (CANTOPEN,
// PERM, IOERR) also when the disk is full or the folder cannot be written,
// so the folder's disk and rights decide then. `os_error` is the errno SQLite
// saw, 0 when none. A full disk or an unwritable folder names the folder.
StartupError startup_error(const std::string& what, StartupCause cause, const std::filesystem::path& file,
                           int os_error);

// A statement stopped by an abandon.
class Interrupted : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// "error returned from database: (code: N) message" for the connection's last error.
std::string database_error(sqlite3* db);
// The same for a result code without a connection (an open that failed early).
std::string database_error(int code);

// Why the connection's check refuses the statement being prepared on this
// thread (null: no reason beyond SQLite's own); database_error() adds it to
// SQLite's "not authorized".
void note_refusal(const char* why);

// Runs statements that return nothing of interest.
void exec(sqlite3* db, const char* sql);
StatementPtr prepare(sqlite3* db, std::string_view sql);
// Steps a statement that returns no rows of interest.
void step_done(sqlite3* db, sqlite3_stmt* stmt);

} // namespace corvane::shell::sql
