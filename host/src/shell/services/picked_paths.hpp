// The paths the user chose in the host's open and save dialogs, which the file service admits.
#pragma once

#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace corvane::shell {

inline constexpr const char* PICKED_PATHS_FILE = "picked-paths.json";

// A picked file admits itself; a picked folder admits itself and everything
// below it. Picks are kept in a private file of the config folder, so a
// playlist file chosen once can still be read again after a restart; the
// page cannot add to them, only the dialogs can.
class PickedPaths {
public:
    // Reads the picks of earlier runs from `file`; later picks are added to it.
    // A missing or unreadable file starts an empty list.
    void load(const std::filesystem::path& file);
    void admit_file(const std::string& path);
    void admit_folder(const std::string& path);
    bool admits(std::string_view path) const;

private:
    void save_locked() const;

    mutable std::mutex m_mutex;
    std::set<std::string, std::less<>> m_files;
    std::set<std::string, std::less<>> m_folders;
    std::filesystem::path m_file;
};

// The one list of the process.
PickedPaths& picked_paths();

} // namespace corvane::shell
