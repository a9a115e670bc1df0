#include "commands/download/file_commands.hpp"

#include "channel/command_error.hpp"
#include "commands/download/active_downloads.hpp"
#include "commands/download/download_texts.hpp"
#include "commands/download/file_naming.hpp"
#include "core/handle.hpp"
#include "core/utf8.hpp"

#include <cerrno>
#include <memory>
#include <string_view>
#include <utility>

#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::download {

namespace {

namespace fs = std::filesystem;

// The type each media extension is opened as. Looking the handler up by
// extension, not by sniffing the content, keeps a program disguised as a
// film from reaching whatever handles executables.
constexpr std::pair<std::string_view, const char*> MEDIA_TYPES[] = {
    {"mp4", "video/mp4"},      {"mkv", "video/x-matroska"}, {"avi", "video/x-msvideo"}, {"ts", "video/mp2t"},
    {"m4v", "video/x-m4v"},    {"mov", "video/quicktime"},  {"webm", "video/webm"},     {"flv", "video/x-flv"},
    {"wmv", "video/x-ms-wmv"}, {"mpg", "video/mpeg"},       {"mpeg", "video/mpeg"},     {"m2ts", "video/mp2t"},
    {"3gp", "video/3gpp"},     {"mp3", "audio/mpeg"},       {"aac", "audio/aac"},
};

const char* media_type_of(std::string extension) {
    for (auto& c : extension)
        c = static_cast<char>(g_ascii_tolower(c));
    for (const auto& [known, type] : MEDIA_TYPES)
        if (known == extension)
            return type;
    return nullptr;
}

std::string gio_message(const GErrorPtr& error, int fallback_errno) {
    return error ? std::string(error->message) : system_error_text(fallback_errno);
}

std::string file_uri(const fs::path& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    GError* raw = nullptr;
    GCharPtr uri(g_filename_to_uri((ec ? path : absolute).c_str(), nullptr, &raw));
    GErrorPtr error(raw);
    if (!uri)
        throw CommandError(gio_message(error, EINVAL));
    return uri.get();
}

} // namespace

void cancel_download(const std::string& download_id) { ActiveDownloads::instance().cancel(download_id); }

void delete_file(const DownloadPlaces& places, const std::string& file_path) {
    int missing = 0;
    const HeldDownload held = held_download(places, file_path, missing);
    // unlink refuses folders itself (EISDIR), so nothing below a folder goes.
    if (missing == 0 && ::unlink(held.path.c_str()) != 0)
        missing = errno;
    // Once the file is gone, its name no longer stands for a download.
    if (missing == 0 || missing == ENOENT)
        places.record.forget(held.recorded);
    if (missing != 0)
        throw CommandError(DELETE_ERROR_PREFIX + system_error_text(missing));
}

void open_file(const DownloadPlaces& places, const std::string& file_path) {
    int missing = 0;
    // The real file decides: a link named "film.mp4" may lead to a script.
    const fs::path path = held_download(places, file_path, missing).path;
    struct stat info {};
    if (missing == 0 && ::stat(path.c_str(), &info) != 0)
        missing = errno;
    if (missing != 0)
        throw CommandError(system_error_text(missing));
    const char* type = media_type_of(extension_of(path));
    if (!S_ISREG(info.st_mode) || !type)
        throw CommandError(UNSUPPORTED_FILE_PREFIX + file_path);

    GObjectPtr<GAppInfo> app(g_app_info_get_default_for_type(type, FALSE), adopt);
    if (!app)
        throw CommandError("No application is registered as handling this file");
    const std::string uri = file_uri(path);
    GList uris{};
    uris.data = const_cast<char*>(uri.c_str());
    GError* raw = nullptr;
    const gboolean launched = g_app_info_launch_uris(app.get(), &uris, nullptr, &raw);
    GErrorPtr error(raw);
    if (!launched)
        throw CommandError(gio_message(error, EIO));
}

std::string default_downloads_folder(const DownloadPlaces& places) {
    std::string folder = places.default_folder.string();
    if (!utf8::is_valid(folder))
        throw CommandError(DOWNLOADS_FOLDER_NOT_UTF8);
    return folder;
}

void open_downloads_folder(const std::string& folder_path) {
    if (folder_path.empty())
        return;
    struct stat info {};
    if (::stat(folder_path.c_str(), &info) != 0) {
        if (errno == ENOENT)
            return;
        throw CommandError(system_error_text(errno));
    }
    // Handing a file to its default application could run it; only folders go.
    if (!S_ISDIR(info.st_mode))
        throw CommandError(system_error_text(ENOTDIR));
    GError* raw = nullptr;
    const gboolean launched = g_app_info_launch_default_for_uri(file_uri(folder_path).c_str(), nullptr, &raw);
    GErrorPtr error(raw);
    if (!launched)
        throw CommandError(gio_message(error, EIO));
}

} // namespace corvane::download
