// Installs a player through the package manager, else points the user to its page.
#pragma once

#include "commands/media/player_locator.hpp"
#include "core/json.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace corvane::media {

// Opens `uri` in the user's browser; false with `error` set when it could not.
using PageOpener = std::function<bool(const std::string& uri, std::string& error)>;

// Hands `uri` to GIO's default handler, waiting at most `limit`.
bool open_with_default_browser(const std::string& uri, std::chrono::milliseconds limit, std::string& error);

struct InstallSettings {
    std::filesystem::path pkexec{"/usr/bin/pkexec"};
    std::filesystem::path apt_get{"/usr/bin/apt-get"};
    // An install waits for the user's password and the download.
    std::chrono::milliseconds install_limit{std::chrono::minutes(15)};
    std::chrono::milliseconds open_limit{std::chrono::seconds(15)};
    // Empty: GIO's default browser.
    PageOpener open_page;
};

class PlayerInstaller {
public:
    explicit PlayerInstaller(InstallSettings settings);

    // true once the package manager installed it; otherwise throws
    // CommandError with what was done instead.
    Json install(Player player) const;

private:
    bool install_with_package_manager(const PlayerInfo& info) const;
    bool open_download_page(const PlayerInfo& info) const;

    InstallSettings m_settings;
};

} // namespace corvane::media
