// The bodies of the external-player commands: launch, tracking, detection, install.
#pragma once

#include "commands/media/media_args.hpp"
#include "commands/media/mpv_process_table.hpp"
#include "commands/media/player_installer.hpp"
#include "commands/media/player_locator.hpp"
#include "core/event_sink.hpp"
#include "core/json.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace corvane::media {

struct MediaSettings {
    PlayerPlaces places = PlayerPlaces::from_environment();
    InstallSettings install;
    // How long a closed mpv may take to quit before it is killed.
    std::chrono::milliseconds close_grace{std::chrono::seconds(3)};
    std::chrono::milliseconds kill_wait{std::chrono::seconds(2)};
    std::chrono::milliseconds version_limit{std::chrono::seconds(10)};
    // Folder of mpv's control sockets; empty: $XDG_RUNTIME_DIR, else a
    // private folder of our own.
    std::optional<std::filesystem::path> socket_dir;
};

// The folder for mpv control sockets: $XDG_RUNTIME_DIR when it is ours and
// private, else a 0700 folder made once per host process.
std::filesystem::path default_socket_dir();

class MediaCommands {
public:
    MediaCommands(MediaSettings settings, std::shared_ptr<MpvProcessTable> table);

    // The sink must outlive the mpv processes: their watchers report through it.
    Json open_in_mpv(const MpvArgs& args, EventSink& events);
    Json open_in_vlc(const VlcArgs& args, EventSink& events);
    Json get_active_mpv_processes() const;
    Json close_mpv_process(std::uint32_t process_id);
    // With a configured path, whether that program can be used; else whether the standard places hold one.
    Json check_player_installed(const std::string& player, const std::string& path = "") const;
    Json download_player(const std::string& player) const;

private:
    std::filesystem::path next_socket_path();
    [[noreturn]] void fail_mpv_launch(EventSink& events, const std::string& reason);

    MediaSettings m_settings;
    std::shared_ptr<MpvProcessTable> m_table;
    PlayerInstaller m_installer;
};

} // namespace corvane::media
