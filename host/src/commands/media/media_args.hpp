// The external-player commands' arguments, decoded from the call's JSON.
#pragma once

#include "channel/command_args.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace corvane {

struct MpvArgs {
    std::string url;
    std::string path;
    std::string title;
    std::optional<std::string> thumbnail;
    std::optional<std::string> user_agent;
    std::optional<std::string> referer;
    std::optional<std::string> origin;
};

struct VlcArgs {
    std::string url;
    std::string path;
    std::optional<std::string> user_agent;
    std::optional<std::string> referer;
    std::optional<std::string> origin;
};

MpvArgs decode_open_in_mpv(const CallPayload& payload);
VlcArgs decode_open_in_vlc(const CallPayload& payload);
struct PlayerCheckArgs {
    std::string player;
    // The user's configured program; empty asks for the standard places.
    std::string path;
};

PlayerCheckArgs decode_check_player_installed(const CallPayload& payload);
std::string decode_download_player(const CallPayload& payload);
std::uint32_t decode_close_mpv_process(const CallPayload& payload);

} // namespace corvane
