// The downloads table as the host reads it from its own database file: where
// running jobs save their files, and which rows jobs that never ended left.
// The page writes the table too, so no file is removed or opened on its word.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace corvane::download {

class DownloadRows {
public:
    DownloadRows() = default;
    // A missing file or table reads as no rows; it is never created here.
    explicit DownloadRows(std::filesystem::path database) : m_database(std::move(database)) {}

    // The file paths of the rows marked "completed".
    std::vector<std::string> completed_file_paths() const;

    // Notes in the running download's row where its file goes, so that a job
    // cut short can be cleaned at the next start. False when nothing was written.
    bool record_target(const std::string& download_id, const std::string& path) const;

    struct Running {
        std::int64_t id = 0;
        std::string file_path; // empty when the row holds none
    };
    // The rows marked "pending" or "downloading".
    std::vector<Running> running() const;

    bool mark_failed(std::int64_t id, const std::string& reason) const;

    // Marks the download's row completed with the values the page writes on
    // the completion event, so a film that ends while no page listens (or
    // whose row a reloading page took for interrupted) still reads as done.
    bool mark_completed(const std::string& download_id, const std::string& path, std::uint64_t downloaded,
                        std::uint64_t total) const;

private:
    std::filesystem::path m_database;
};

} // namespace corvane::download
