// Where downloads may go, and which files count as ours.
#pragma once

#include "commands/download/download_record.hpp"
#include "commands/download/download_rows.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace corvane::download {

struct DownloadPlaces {
    // Empty: $HOME, else the account's home folder, read when needed.
    std::filesystem::path home;
    // What get_downloads_folder answers.
    std::filesystem::path default_folder;
    DownloadRows rows;
    // The files the host made; the rows alone never make a file a download.
    DownloadRecord record;
    // The program's own folder (database, record, web storage): no download
    // goes into it, whatever folder holds it.
    std::filesystem::path own_folder;

    std::filesystem::path home_folder() const;
};

// The refusal text for a folder (links resolved) that no download may write
// into: the kernel's and devices' trees, hidden folders of home, and the
// program's own folder (`own`, when given) with all below it.
std::optional<std::string> forbidden_folder(const std::filesystem::path& resolved, const std::filesystem::path& home,
                                            const std::filesystem::path& own = {});

// A file named by the page that the host saved as a download (the same file,
// links followed) and that lies where downloads may be. Throws
// CommandError("forbidden path: …") otherwise. `missing` gets the error of a
// recorded path whose file is gone; the path is then empty.
struct HeldDownload {
    // Where the file is now.
    std::filesystem::path path;
    // How the record names it.
    std::string recorded;
};
HeldDownload held_download(const DownloadPlaces& places, const std::string& file_path, int& missing);

// At the first start of a host that keeps the record: the files of completed
// rows that lie right inside the default downloads folder count as saved by
// the host. The page may remove files there itself, so trusting those rows
// gives it nothing new. Later starts change nothing. The rows are read
// within `limit`.
void adopt_earlier_downloads(const DownloadPlaces& places, std::chrono::milliseconds limit = START_LIMIT);

} // namespace corvane::download
