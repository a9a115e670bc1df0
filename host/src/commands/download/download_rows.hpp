// The downloads table as the host reads it from its own database file: where
// running jobs save their files, and which rows jobs that never ended left.
// The page writes the table too, so no file is removed or opened on its word.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::download {

class RowWriter;

// How long the host's own reads and marks of the rows at start may take: the
// page's statements wait behind them.
inline constexpr std::chrono::milliseconds START_LIMIT{10'000};

class DownloadRows {
public:
    DownloadRows() = default;
    // A missing file or table reads as no rows; it is never created here.
    // Nor does anything else of that name: the page writes the file, and a
    // view or virtual table in the table's place may never end.
    explicit DownloadRows(std::filesystem::path database);

    // The file paths of the rows marked "completed"; none once `limit` has passed.
    std::vector<std::string> completed_file_paths(std::chrono::milliseconds limit) const;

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
    // What becomes of a row marked "pending" or "downloading" that the start finds.
    struct Verdict {
        enum Kind { INTERRUPTED, LIVE, WHOLE } kind = INTERRUPTED;
        // The whole film's bytes (WHOLE).
        std::uint64_t size = 0;
    };
    // Settles every running row in one transaction: `judge` says of each
    // whether a download still runs it (left as it is), whether its film
    // ended whole (marked completed with its size, as the download's own end
    // would have) or whether it was cut short (marked failed with `reason`,
    // all in one statement). Nothing changes when it cannot be done within
    // `limit`. How many rows were marked failed.
    std::size_t settle_running(const std::function<Verdict(const Running&)>& judge, const std::string& reason,
                               std::chrono::milliseconds limit) const;

    // Marks the download's row completed with the values the page writes on
    // the completion event, so a film that ends while no page listens (or
    // whose row a reloading page took for interrupted) still reads as done.
    // A row deleted meanwhile (a cancel) stays deleted.
    void mark_completed(const std::string& download_id, const std::string& path, std::uint64_t downloaded,
                        std::uint64_t total) const;

    // Marks a running download's row failed with the reason and the bytes that
    // had arrived, for when no page hears of it.
    void mark_download_failed(const std::string& download_id, const std::string& reason, std::uint64_t downloaded = 0,
                              std::optional<std::uint64_t> total = std::nullopt) const;

    // For the program's end, once the page's connection is gone: stops the
    // retries and lands every write still waiting, all within `limit` (a
    // lock another program holds must not keep the program from ending).
    // Waits here rather than with the last copy, which a download's thread
    // the exit does not wait for may hold. Writes asked for later are tried
    // at once, each within `limit`.
    void finish_writes(std::chrono::milliseconds limit) const;

private:
    std::filesystem::path m_database;
    // Shared by the copies, so one order holds for the whole program.
    std::shared_ptr<RowWriter> m_writer;
};

} // namespace corvane::download
