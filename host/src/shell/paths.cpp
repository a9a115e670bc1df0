#include "shell/paths.hpp"

#include <cstdlib>
#include <string>

#include <glib.h>

namespace corvane::shell {

namespace {

std::optional<std::filesystem::path> env_dir(const char* name) {
    const char* value = std::getenv(name);
    // XDG says relative values are invalid and must be ignored.
    if (value && *value == '/')
        return std::filesystem::path(value);
    return std::nullopt;
}

std::filesystem::path executable_dir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe.parent_path();
}

} // namespace

std::optional<AppPaths> AppPaths::from_environment() {
    auto home = env_dir("HOME");
    auto config = env_dir("XDG_CONFIG_HOME");
    auto data = env_dir("XDG_DATA_HOME");
    if (!config && !home)
        return std::nullopt;
    AppPaths paths;
    paths.config_dir = (config ? *config : *home / ".config") / APP_IDENTIFIER;
    paths.data_dir = (data ? *data : (home ? *home / ".local/share" : paths.config_dir.parent_path())) / APP_IDENTIFIER;
    if (const char* dl = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); dl && *dl == '/')
        paths.download_dir = dl;
    else
        paths.download_dir = (home ? *home : std::filesystem::path(g_get_home_dir())) / "Downloads";
    paths.resource_dir = executable_dir();
    return paths;
}

} // namespace corvane::shell
