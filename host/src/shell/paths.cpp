/*
 * Works out the program's folders from the environment, with fallbacks for variables that are
 * unset or relative. from_environment settles the home folder before the downloads folder, because
 * that search needs it: first the environment variable, then the user's settings file, then a
 * fixed name under home.
 */
#include "shell/paths.hpp"

#include "config/path_glob.hpp"

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include <glib.h>
#include <sys/stat.h>

namespace corvane::shell {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> env_dir(const char* name) {
    const char* value = std::getenv(name);
    // XDG says relative values are invalid and must be ignored.
    if (value && *value == '/')
        return fs::path(value);
    return std::nullopt;
}

fs::path executable_dir() {
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe.parent_path();
}

// Reads XDG_DOWNLOAD_DIR="$HOME/…" or an absolute path from user-dirs.dirs.
std::optional<fs::path> user_dirs_download(const fs::path& home) {
    const fs::path config = env_dir("XDG_CONFIG_HOME").value_or(home / ".config");
    std::ifstream file(config / "user-dirs.dirs");
    constexpr std::string_view KEY = "XDG_DOWNLOAD_DIR=\"";
    std::string line;
    while (std::getline(file, line)) {
        // The first line that begins with the key decides; if its value cannot be used, the search
        // ends with nothing.
        if (line.rfind(KEY, 0) != 0)
            continue;
        const auto end = line.find('"', KEY.size());
        if (end == std::string::npos)
            return std::nullopt;
        std::string value = line.substr(KEY.size(), end - KEY.size());
        // With a home of /home/me, "$HOME/Files" becomes /home/me/Files.
        if (value.rfind("$HOME", 0) == 0)
            return fs::path(home.string() + value.substr(5));
        if (!value.empty() && value.front() == '/')
            return fs::path(value);
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

fs::path downloads_folder(const fs::path& home) {
    std::optional<fs::path> configured = env_dir("XDG_DOWNLOAD_DIR");
    if (!configured)
        configured = user_dirs_download(home);
    if (configured && !config::is_home_or_above(*configured, home))
        return *configured;
    const fs::path fallback = home / "Downloads";
    // Only the folder we chose ourselves is made, and kept to the user.
    std::error_code ec;
    // Nothing is made when no folder was configured. create_directory is true only for a folder it
    // has just made, so the mode of an existing one is not changed.
    if (configured && !fs::exists(fallback, ec) && fs::create_directory(fallback, ec))
        ::chmod(fallback.c_str(), 0700);
    return fallback;
}

std::optional<AppPaths> AppPaths::from_environment() {
    auto home = env_dir("HOME");
    auto config = env_dir("XDG_CONFIG_HOME");
    auto data = env_dir("XDG_DATA_HOME");
    // XDG_DATA_HOME alone is not enough, since config_dir needs one of the other two.
    if (!config && !home)
        return std::nullopt;
    AppPaths paths;
    paths.config_dir = (config ? *config : *home / ".config") / APP_IDENTIFIER;
    // config_dir must be set by now: with only XDG_CONFIG_HOME=/cfg, its parent /cfg is the base
    // here too, and both folders are the same.
    paths.data_dir = (data ? *data : (home ? *home / ".local/share" : paths.config_dir.parent_path())) / APP_IDENTIFIER;
    paths.home_dir = home ? *home : fs::path(g_get_home_dir());
    paths.download_dir = downloads_folder(paths.home_dir);
    paths.resource_dir = executable_dir();
    return paths;
}

} // namespace corvane::shell
