#include "commands/download/download_places.hpp"

#include "channel/command_error.hpp"
#include "commands/download/download_texts.hpp"
#include "commands/download/file_naming.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <glib.h>
#include <sys/stat.h>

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

std::optional<std::string> forbidden_folder(const fs::path& resolved, const fs::path& home, const fs::path& own) {
    for (const char* system : {"/proc", "/sys", "/dev"})
        if (starts_with_folder(resolved, system))
            return DOWNLOAD_FOLDER_REFUSED_PREFIX + resolved.string() + SYSTEM_FOLDER_SUFFIX;
    std::error_code ec;
    // As named and where it leads: the folder may itself be reached through a link.
    if (!own.empty())
        for (const fs::path& place : {own.lexically_normal(), fs::weakly_canonical(own, ec)})
            if (!place.empty() && starts_with_folder(resolved, place.has_filename() ? place : place.parent_path()))
                return DOWNLOAD_FOLDER_REFUSED_PREFIX + resolved.string() + OWN_FOLDER_SUFFIX;
    const fs::path real_home = fs::weakly_canonical(home, ec);
    if (home.empty() || ec || !starts_with_folder(resolved, real_home))
        return std::nullopt;
    for (const auto& part : resolved.lexically_relative(real_home))
        if (part.native().size() > 1 && part.native().front() == '.' && part != "..")
            return DOWNLOAD_FOLDER_REFUSED_PREFIX + resolved.string() + HIDDEN_FOLDER_SUFFIX;
    return std::nullopt;
}

HeldDownload held_download(const DownloadPlaces& places, const std::string& file_path, int& missing) {
    missing = 0;
    const auto forbidden = [&] { return CommandError(FORBIDDEN_PATH_PREFIX + file_path); };
    if (file_path.empty() || file_path.front() != '/')
        throw forbidden();
    std::error_code ec;
    const fs::path resolved = fs::canonical(file_path, ec);
    HeldDownload held{resolved, resolved.string()};
    std::optional<SavedFile> saved;
    if (!ec)
        saved = places.record.saved_file(held.recorded);
    if (!saved) {
        // Named as it was saved, with a folder above it moved behind a link since.
        const std::string normal = fs::path(file_path).lexically_normal().string();
        saved = places.record.saved_file(normal);
        if (!saved)
            throw forbidden();
        if (ec) {
            missing = ec.value();
            return HeldDownload{{}, normal};
        }
        // A link put in the film's place leads to some other file.
        struct stat info {};
        if (::lstat(normal.c_str(), &info) != 0 || S_ISLNK(info.st_mode))
            throw forbidden();
        held.recorded = normal;
    }
    if (forbidden_folder(resolved.parent_path(), places.home_folder()))
        throw forbidden();
    // The record keeps a path: another file saved there since, or reached
    // through a link put above it, is not the film. Files recorded without
    // their identity are taken by their path alone.
    if (saved->identity) {
        struct stat info {};
        if (::stat(resolved.c_str(), &info) != 0) {
            missing = errno;
            return HeldDownload{{}, held.recorded};
        }
        if (!S_ISREG(info.st_mode) || FileIdentity::of(info) != *saved->identity)
            throw forbidden();
    }
    return held;
}

void adopt_earlier_downloads(const DownloadPlaces& places, std::chrono::milliseconds limit) {
    if (places.record.exists())
        return;
    std::vector<SavedFile> files;
    std::error_code ec;
    const fs::path folder = fs::canonical(places.default_folder, ec);
    for (const auto& row_path :
         ec || places.default_folder.empty() ? std::vector<std::string>() : places.rows.completed_file_paths(limit)) {
        const fs::path path(row_path);
        struct stat info {};
        if (!path.is_absolute() || !is_media_extension(extension_of(path)) || ::lstat(path.c_str(), &info) != 0 ||
            !S_ISREG(info.st_mode))
            continue;
        std::error_code row_ec;
        const fs::path resolved = fs::canonical(path, row_ec);
        if (!row_ec && resolved.parent_path() == folder)
            files.push_back(SavedFile{resolved.string(), FileIdentity::of(info)});
    }
    // Written even when empty: the rows are trusted this once only.
    places.record.add_files(files);
}

} // namespace corvane::download
