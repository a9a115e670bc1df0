#include "commands/download/download_places.hpp"

#include "channel/command_error.hpp"
#include "commands/download/download_texts.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <glib.h>

namespace corvane::download {

namespace fs = std::filesystem;

namespace {

bool starts_with_folder(const fs::path& path, const fs::path& folder) {
    return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first == folder.end();
}

} // namespace

fs::path DownloadPlaces::home_folder() const {
    if (!home.empty())
        return home;
    if (const char* value = std::getenv("HOME"); value && *value == '/')
        return fs::path(value);
    return fs::path(g_get_home_dir());
}

std::optional<std::string> forbidden_folder(const fs::path& resolved, const fs::path& home) {
    for (const char* system : {"/proc", "/sys", "/dev"})
        if (starts_with_folder(resolved, system))
            return DOWNLOAD_FOLDER_REFUSED_PREFIX + resolved.string() + SYSTEM_FOLDER_SUFFIX;
    std::error_code ec;
    const fs::path real_home = fs::weakly_canonical(home, ec);
    if (home.empty() || ec || !starts_with_folder(resolved, real_home))
        return std::nullopt;
    for (const auto& part : resolved.lexically_relative(real_home))
        if (part.native().size() > 1 && part.native().front() == '.' && part != "..")
            return DOWNLOAD_FOLDER_REFUSED_PREFIX + resolved.string() + HIDDEN_FOLDER_SUFFIX;
    return std::nullopt;
}

fs::path held_download(const DownloadPlaces& places, const std::string& file_path, int& missing) {
    missing = 0;
    const auto forbidden = [&] { return CommandError(FORBIDDEN_PATH_PREFIX + file_path); };
    if (file_path.empty() || file_path.front() != '/')
        throw forbidden();
    std::error_code ec;
    const fs::path resolved = fs::canonical(file_path, ec);
    const int error = ec.value();
    bool held = false;
    for (const auto& row_path : places.rows.file_paths()) {
        std::error_code row_ec;
        if (row_path == file_path || (!ec && fs::canonical(row_path, row_ec) == resolved && !row_ec)) {
            held = true;
            break;
        }
    }
    if (!held)
        throw forbidden();
    if (ec) {
        missing = error;
        return {};
    }
    if (forbidden_folder(resolved.parent_path(), places.home_folder()))
        throw forbidden();
    return resolved;
}

} // namespace corvane::download
