// The host's own list of the files it made for downloads.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace corvane::download {

// Kept in the config folder, beside the database: the page reaches neither
// through its file scope, and its SQL cannot reach this file at all.
inline constexpr const char* DOWNLOAD_RECORD_FILE = "download-files";

// Which partial files a download of this host created and still owns, and
// which whole files it saved. The downloads table says the same, but the page
// writes that table itself, so only this list decides what the host may delete
// or open, and what it cleans at start. A file enters the list only after the
// host has made it, so the list never names a file someone else made.
//
// The list is a private file written whole to a temporary file, synced and
// renamed over the old one; a lock file beside it orders the writes of
// several threads and of a second instance of the program.
class DownloadRecord {
public:
    // Keeps nothing: no file is a download.
    DownloadRecord() = default;
    explicit DownloadRecord(std::filesystem::path file) : m_file(std::move(file)) {}

    // Whether the list has been written at all (it is, at the first start of
    // a host that keeps it).
    bool exists() const;

    // A partial file just created. 0, or the error that kept it from the list.
    int add_part(const std::string& part) const;
    // The partial file became the whole file `file`.
    int completed(const std::string& part, const std::string& file) const;
    // Whole files saved earlier (also makes an empty list). 0 or the error.
    int add_files(const std::vector<std::string>& files) const;
    // A file (partial or whole) that is gone.
    int forget(const std::string& path) const;

    bool holds_file(const std::string& path) const;
    std::vector<std::string> parts() const;

private:
    std::filesystem::path m_file;
};

} // namespace corvane::download
