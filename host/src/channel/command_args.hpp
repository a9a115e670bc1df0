// Argument decoding of the host's own commands: JSON record to typed arguments.
#pragma once

#include "channel/command_bodies.hpp"
#include "core/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvane {

// What a call carries: a JSON value, or raw bytes (which no command reads).
using CallBytes = std::vector<std::uint8_t>;
using CallPayload = std::variant<Json, CallBytes>;

// How a decoding failure names what it found: "integer `5`", "string \"a\"", "map"…
std::string describe_found(const Json& value);

// Reads the arguments of one command. Every failure throws CommandError with
// the full rejection text: "invalid args `K` for command `C`: reason".
class ArgumentReader {
public:
    ArgumentReader(std::string_view command, const CallPayload& payload);

    std::string string(std::string_view key) const;
    std::optional<std::string> optional_string(std::string_view key) const;
    std::vector<std::string> strings(std::string_view key) const;
    std::uint64_t usize(std::string_view key) const;
    std::uint32_t u32(std::string_view key) const;
    bool boolean(std::string_view key) const;

private:
    // The member for key, or nullptr when the key is missing or the payload is
    // not an object. Throws for a bytes payload.
    const Json* member(std::string_view key) const;
    [[noreturn]] void fail(std::string_view key, const std::string& reason) const;
    [[noreturn]] void type_error(std::string_view key, const Json& found, std::string_view expected) const;
    std::uint64_t unsigned_value(std::string_view key, std::string_view kind, std::uint64_t max) const;

    std::string m_command;
    const CallPayload& m_payload;
};

// One decoder per command that reads arguments, in the order it reads them.
std::vector<std::string> decode_fetch_epg(const CallPayload& payload);
std::string decode_get_channel_programs(const CallPayload& payload);
EpgRangeArgs decode_get_epg_by_range(const CallPayload& payload);
DownloadArgs decode_download_content(const CallPayload& payload);
std::string decode_cancel_download(const CallPayload& payload);
std::string decode_delete_file(const CallPayload& payload);
std::string decode_open_file(const CallPayload& payload);
std::string decode_open_downloads_folder(const CallPayload& payload);
MpvArgs decode_open_in_mpv(const CallPayload& payload);
VlcArgs decode_open_in_vlc(const CallPayload& payload);
std::string decode_check_player_installed(const CallPayload& payload);
std::string decode_download_player(const CallPayload& payload);
std::uint32_t decode_close_mpv_process(const CallPayload& payload);
bool decode_set_fullscreen(const CallPayload& payload);

} // namespace corvane
