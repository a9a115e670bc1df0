// Helpers of the download tests: the shared ones, and the progress event's shape.
#pragma once

#include "core/json.hpp"
#include "support/files.hpp"
#include "support/recording_sink.hpp"
#include "support/temp_dir.hpp"

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <sqlite3.h>

namespace corvane::test {

// Keeps the order of the events, so a test can compare a whole run of statuses at once. An event
// without a "status" string makes this throw instead of being skipped.
inline std::vector<std::string> statuses(const std::vector<Json>& events) {
    std::vector<std::string> out;
    for (const auto& e : events)
        out.push_back(e.at("status").get<std::string>());
    return out;
}

// The Json parameters let a caller pass null where a value is not known. All seven keys are
// present even then.
inline Json progress_event(const std::string& id, Json progress, std::uint64_t downloaded, Json total,
                           const char* status, Json file_path, Json error) {
    return Json{{"download_id", id},    {"progress", progress}, {"downloaded_bytes", downloaded},
                {"total_bytes", total}, {"status", status},     {"file_path", file_path},
                {"error", error}};
}

// A database file with the program's downloads table, as the page fills it.
class DownloadsDatabase {
public:
    // The path must be in m_file before exec runs, as exec opens it. SQLite creates a missing
    // file, but a file that already has this table makes the constructor throw.
    explicit DownloadsDatabase(std::filesystem::path file) : m_file(std::move(file)) {
        exec("CREATE TABLE downloads (id INTEGER PRIMARY KEY AUTOINCREMENT, download_id TEXT NOT NULL UNIQUE, "
             "playlist_id TEXT, content_title TEXT NOT NULL, content_type TEXT NOT NULL, poster_url TEXT, "
             "file_path TEXT, status TEXT NOT NULL DEFAULT 'pending', progress REAL NOT NULL DEFAULT 0, "
             "downloaded_bytes INTEGER NOT NULL DEFAULT 0, total_bytes INTEGER, error_message TEXT, "
             "created_at DATETIME DEFAULT CURRENT_TIMESTAMP, updated_at DATETIME DEFAULT CURRENT_TIMESTAMP)");
    }
    const std::filesystem::path& file() const { return m_file; }

    // An empty path is stored as NULL, not as an empty string. Columns left out take their
    // defaults, such as progress 0, and a repeated download_id breaks the UNIQUE rule and throws.
    void add(const std::string& download_id, const std::string& status, const std::string& file_path = "") {
        exec("INSERT INTO downloads (download_id, content_title, content_type, status, file_path) VALUES ('" +
             download_id + "', 'Film', 'movie', '" + status + "', " +
             (file_path.empty() ? std::string("NULL") : "'" + file_path + "'") + ")");
    }

    // The first column of the first row as text ("NULL" for a null, "" for no row).
    std::string value(const std::string& sql) const {
        // Each call opens its own connection, so it sees what others have committed and holds
        // nothing open afterwards.
        sqlite3* db = nullptr;
        sqlite3_open(m_file.c_str(), &db);
        sqlite3_stmt* stmt = nullptr;
        std::string out;
        // SQL that does not compile also gives "", just like a query without rows, so a typo in a
        // test's query looks like an empty result.
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
            const auto* text = sqlite3_column_text(stmt, 0);
            // The text belongs to the statement and is gone after finalize, hence the copy into
            // out.
            out = text ? reinterpret_cast<const char*>(text) : "NULL";
        }
        // The statement goes first, because sqlite3_close refuses to close a connection that still
        // has one.
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return out;
    }

    void exec(const std::string& sql) const {
        sqlite3* db = nullptr;
        sqlite3_open(m_file.c_str(), &db);
        char* error = nullptr;
        const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
        // SQLite sets the message only on failure. It is copied before it is freed, and the throw
        // waits until the connection is closed.
        const std::string text = error ? error : "";
        sqlite3_free(error);
        sqlite3_close(db);
        if (rc != SQLITE_OK)
            throw std::runtime_error(text);
    }

private:
    std::filesystem::path m_file;
};

} // namespace corvane::test
