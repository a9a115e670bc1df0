// The downloads table as the host reads it from its own database file: where
// running jobs save their files, and which rows jobs that never ended left.
// The page writes the table too, so no file is removed or opened on its word.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace corvane::download {

class RowWriter;

class DownloadRows {
public:
    DownloadRows() = default;
    // A missing file or table reads as no rows; it is never created here.
    explicit DownloadRows(std::filesystem::path database);

    // The file paths of the rows marked "completed".
    std::vector<std::string> completed_file_paths() const;

    // What a running download writes goes in the order it is asked for. A
    // write the page's connection holds back (a long transaction, say) is
    // retried until it lands or the program ends, so a page that goes before
    // it commits cannot leave the row as it had it.

    // Notes in the running download's row where its file goes. The note tells
    // a page's clean-up that the host took the download and writes how it
    // ends; a row the clean-up took for interrupted meanwhile reads running again.
    void record_target(const std::string& download_id, const std::string& path) const;

    struct Running {
        std::int64_t id = 0;
        std::string file_path; // empty when the row holds none
    };
    // The rows marked "pending" or "downloading".
    std::vector<Running> running() const;

    bool mark_failed(std::int64_t id, const std::string& reason) const;
    // Marks a running row completed with its whole film of `size` bytes, as
    // the download's own end would have.
    bool mark_whole(std::int64_t id, std::uint64_t size) const;

    // Marks the download's row completed with the values the page writes on
    // the completion event, so a film that ends while no page listens (or
    // whose row a reloading page took for interrupted) still reads as done.
    // A row deleted meanwhile (a cancel) stays deleted.
    void mark_completed(const std::string& download_id, const std::string& path, std::uint64_t downloaded,
                        std::uint64_t total) const;

    // Marks a running download's row failed with the reason, for when no page hears of it.
    void mark_download_failed(const std::string& download_id, const std::string& reason) const;

private:
    std::filesystem::path m_database;
    // Shared by the copies, so one order holds for the whole program.
    std::shared_ptr<RowWriter> m_writer;
};

} // namespace corvane::download
