// The folders the host uses, from the XDG variables.
#pragma once

#include <filesystem>
#include <optional>

namespace corvane::shell {

inline constexpr const char* APP_IDENTIFIER = "com.halbryn.dev";

struct AppPaths {
    // $XDG_CONFIG_HOME/com.halbryn.dev (database, window state, web storage).
    std::filesystem::path config_dir;
    // $XDG_DATA_HOME/com.halbryn.dev
    std::filesystem::path data_dir;
    // The downloads folder of downloads_folder().
    std::filesystem::path download_dir;
    // The folder of the running executable.
    std::filesystem::path resource_dir;
    // $HOME, else the account's home folder.
    std::filesystem::path home_dir;

    // Empty optional when HOME and the XDG variables are all unusable.
    static std::optional<AppPaths> from_environment();
};

// XDG_DOWNLOAD_DIR (environment, then user-dirs.dirs), else ~/Downloads.
// A folder that resolves to home or above it (xdg-user-dirs writes "$HOME/"
// for a disabled folder) gives ~/Downloads too, which is then made private
// when missing.
std::filesystem::path downloads_folder(const std::filesystem::path& home);

} // namespace corvane::shell
