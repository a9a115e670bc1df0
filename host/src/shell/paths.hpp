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
    // XDG_DOWNLOAD_DIR, else ~/Downloads.
    std::filesystem::path download_dir;
    // The folder of the running executable.
    std::filesystem::path resource_dir;

    // Empty optional when HOME and the XDG variables are all unusable.
    static std::optional<AppPaths> from_environment();
};

} // namespace corvane::shell
