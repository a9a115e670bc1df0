// Where downloads may go, and which files count as ours.
#pragma once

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

    std::filesystem::path home_folder() const;
};

// The refusal text for a folder (links resolved) that no download may write
// into: the kernel's and devices' trees, and hidden folders of home.
std::optional<std::string> forbidden_folder(const std::filesystem::path& resolved, const std::filesystem::path& home);

// A file named by the page that a row of the downloads table holds (the same
// file, links followed) and that lies where downloads may be. Throws
// CommandError("forbidden path: …") otherwise. `missing` gets the error of a
// held path whose file is gone; the path is then empty.
std::filesystem::path held_download(const DownloadPlaces& places, const std::string& file_path, int& missing);

} // namespace corvane::download
