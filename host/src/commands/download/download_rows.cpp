#include "commands/download/download_rows.hpp"

#include "shell/services/sql_error.hpp"

#include <sqlite3.h>

namespace corvane::download {

namespace {

using shell::sql::ConnectionPtr;
using shell::sql::StatementPtr;

// Waits this long for the page's connection to finish a write.
constexpr int BUSY_TIMEOUT_MS = 5000;

ConnectionPtr open_database(const std::filesystem::path& file) {
    if (file.empty())
        return nullptr;
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
    ConnectionPtr db(raw);
    if (rc != SQLITE_OK)
        return nullptr;
    sqlite3_busy_timeout(db.get(), BUSY_TIMEOUT_MS);
    return db;
}

StatementPtr prepared(sqlite3* db, const char* sql) {
    sqlite3_stmt* raw = nullptr;
    if (!db || sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK)
        return nullptr;
    return StatementPtr(raw);
}

std::string text_column(sqlite3_stmt* stmt, int column) {
    const auto* text = sqlite3_column_text(stmt, column);
    return text ? std::string(reinterpret_cast<const char*>(text), sqlite3_column_bytes(stmt, column)) : std::string();
}

void bind_text(sqlite3_stmt* stmt, int index, const std::string& text) {
    sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Runs one write; true when it changed a row.
bool changed_one(const ConnectionPtr& db, const StatementPtr& stmt) {
    return stmt && sqlite3_step(stmt.get()) == SQLITE_DONE && sqlite3_changes(db.get()) > 0;
}

} // namespace

std::vector<std::string> DownloadRows::completed_file_paths() const {
    std::vector<std::string> paths;
    const ConnectionPtr db = open_database(m_database);
    const StatementPtr stmt = prepared(
        db.get(),
        "SELECT file_path FROM downloads WHERE status = 'completed' AND file_path IS NOT NULL AND file_path <> ''");
    while (stmt && sqlite3_step(stmt.get()) == SQLITE_ROW)
        paths.push_back(text_column(stmt.get(), 0));
    return paths;
}

bool DownloadRows::record_target(const std::string& download_id, const std::string& path) const {
    const ConnectionPtr db = open_database(m_database);
    const StatementPtr stmt = prepared(db.get(), "UPDATE downloads SET file_path = ?1 WHERE download_id = ?2 "
                                                 "AND status IN ('pending', 'downloading')");
    if (!stmt)
        return false;
    bind_text(stmt.get(), 1, path);
    bind_text(stmt.get(), 2, download_id);
    return changed_one(db, stmt);
}

std::vector<DownloadRows::Running> DownloadRows::running() const {
    std::vector<Running> rows;
    const ConnectionPtr db = open_database(m_database);
    const StatementPtr stmt =
        prepared(db.get(), "SELECT id, file_path FROM downloads WHERE status IN ('pending', 'downloading')");
    while (stmt && sqlite3_step(stmt.get()) == SQLITE_ROW)
        rows.push_back(Running{sqlite3_column_int64(stmt.get(), 0), text_column(stmt.get(), 1)});
    return rows;
}

bool DownloadRows::mark_failed(std::int64_t id, const std::string& reason) const {
    const ConnectionPtr db = open_database(m_database);
    const StatementPtr stmt = prepared(db.get(), "UPDATE downloads SET status = 'failed', error_message = ?1, "
                                                 "updated_at = datetime('now') WHERE id = ?2");
    if (!stmt)
        return false;
    bind_text(stmt.get(), 1, reason);
    sqlite3_bind_int64(stmt.get(), 2, id);
    return changed_one(db, stmt);
}

bool DownloadRows::mark_completed(const std::string& download_id, const std::string& path, std::uint64_t downloaded,
                                  std::uint64_t total) const {
    const ConnectionPtr db = open_database(m_database);
    const StatementPtr stmt =
        prepared(db.get(), "UPDATE downloads SET status = 'completed', file_path = ?1, progress = 100, "
                           "downloaded_bytes = ?2, total_bytes = ?3, updated_at = datetime('now') "
                           "WHERE download_id = ?4 AND status IN ('pending', 'downloading', 'failed')");
    if (!stmt)
        return false;
    bind_text(stmt.get(), 1, path);
    sqlite3_bind_int64(stmt.get(), 2, static_cast<sqlite3_int64>(downloaded));
    sqlite3_bind_int64(stmt.get(), 3, static_cast<sqlite3_int64>(total));
    bind_text(stmt.get(), 4, download_id);
    return changed_one(db, stmt);
}

} // namespace corvane::download
