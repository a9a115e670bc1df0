/*
 * Turns SQLite failures into the error text and exceptions the SQL code throws, and sorts a failed
 * start into a cause with facts about the disk. A failing exec, prepare or step_done goes through
 * last_error, which reads code and message from the connection, so it has to run before another
 * call on that connection replaces them. A reason left by note_refusal waits in a thread-local
 * pointer until the next database_error with a connection on that thread uses or drops it.
 * startup_cause judges by the result code alone; startup_error then looks at the folder itself.
 */
#include "shell/services/sql_error.hpp"

#include "core/handle.hpp"

#include <cerrno>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace corvane::shell::sql {

namespace {
// A statement is prepared, and refused, on the thread that reports it.
thread_local const char* t_refusal = nullptr;
} // namespace

// Only the pointer is kept, so the text must live until that thread's next database_error; a
// string literal does.
void note_refusal(const char* why) { t_refusal = why; }

std::string database_error(sqlite3* db) {
    const int code = sqlite3_extended_errcode(db);
    std::string text = "error returned from database: (code: " + std::to_string(code) + ") " + sqlite3_errmsg(db);
    if (code == SQLITE_AUTH && t_refusal)
        text = text + ": " + t_refusal;
    // Cleared whether used or not, so that a reason noted for one statement cannot turn up in the
    // text of a later failure.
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
    if (code == SQLITE_READONLY_DIRECTORY)
        return StartupCause::folder_unwritable;
    // The low byte of an extended code is its primary code: SQLITE_IOERR_READ is 266, and 266 &
    // 0xff gives 10, SQLITE_IOERR. The directory case is tested earlier because the mask would
    // reduce it to SQLITE_READONLY.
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
        return StartupCause::disk_full;
    default:
        return otherwise;
    }
}

namespace {

namespace fs = std::filesystem;

// The mount point of the disk that holds `folder`: the highest folder above
// it on the same device.
fs::path mount_point(const fs::path& folder) {
    std::error_code ec;
    fs::path at = fs::canonical(folder, ec);
    struct stat st {};
    if (ec || ::stat(at.c_str(), &st) != 0)
        return {};
    // With a disk mounted at /data, /data/a/b climbs to /data and stops there, since / is on
    // another device. The root has no relative path and ends the loop.
    while (at.has_relative_path()) {
        const fs::path up = at.parent_path();
        struct stat above {};
        if (::stat(up.c_str(), &above) != 0 || above.st_dev != st.st_dev)
            break;
        at = up;
    }
    return at;
}

bool immutable(const fs::path& folder) {
    const FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int flags = 0;
    return fd && ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL) != 0;
}

// Whether the disk under `folder` is full, with what was seen of it.
bool disk_is_full(const fs::path& folder, int os_error, PlaceFacts& facts) {
    facts.mount = mount_point(folder);
    struct statvfs room {};
    bool full = os_error == ENOSPC || os_error == EDQUOT;
    if (::statvfs(folder.c_str(), &room) == 0) {
        // Counted in units of f_frsize: 200 free blocks of 4096 bytes are 819200, below
        // FULL_DISK_ROOM's 1048576, so the disk counts as full.
        facts.free_bytes = std::uint64_t{room.f_bavail} * room.f_frsize;
        // Some file systems keep no count of inodes and report none at all.
        facts.no_free_files = room.f_files > 0 && room.f_favail == 0;
        full = full || facts.free_bytes < FULL_DISK_ROOM || facts.no_free_files;
    }
    return full;
}

// As the kernel judges the user who runs the program, root included: an
// immutable folder or a read-only medium refuses even root.
bool folder_writable(const fs::path& folder) {
    return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

} // namespace

StartupError startup_error(const std::string& what, StartupCause cause, const fs::path& file, int os_error) {
    const fs::path folder = file.parent_path();
    PlaceFacts facts;
    if (cause == StartupCause::disk_full || cause == StartupCause::unreadable) {
        // disk_is_full stands first so that it fills the facts even when the cause is disk_full
        // already.
        if (disk_is_full(folder, os_error, facts) || cause == StartupCause::disk_full)
            return StartupError(what, StartupCause::disk_full, folder, facts);
        facts = {};
        if (folder_writable(folder))
            return StartupError(what, cause, file);
        cause = StartupCause::folder_unwritable;
    }
    if (cause == StartupCause::folder_unwritable) {
        facts.immutable = immutable(folder);
        return StartupError(what, cause, folder, facts);
    }
    return StartupError(what, cause, file);
}

void exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw last_error(db);
}

StatementPtr prepare(sqlite3* db, std::string_view sql) {
    sqlite3_stmt* raw = nullptr;
    // No tail pointer is asked for, so only the first statement of the text is compiled. The size
    // is passed, so the text needs no terminating zero.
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
