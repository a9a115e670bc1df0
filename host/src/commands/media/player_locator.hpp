// Which players we know and where their programs are found.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::media {

enum class Player { mpv, vlc };

struct PlayerInfo {
    const char* name;       // in texts: "MPV", "VLC"
    const char* program;    // file name on the search path
    const char* flatpak_id; // exported launcher name
    const char* package;    // Debian package
    const char* download_page;
    const char* site;
};

// Exactly "mpv" or "vlc"; case matters and nothing is trimmed.
std::optional<Player> parse_player(std::string_view text);
const PlayerInfo& player_info(Player player);

struct PlayerPlaces {
    std::vector<std::filesystem::path> system_dirs{"/usr/bin", "/usr/local/bin", "/snap/bin"};
    std::vector<std::filesystem::path> flatpak_dirs;
    // PATH as a colon list; empty optional reads the environment at each look-up.
    std::optional<std::string> search_path;

    // The system folders above, plus the system and per-user flatpak exports.
    static PlayerPlaces from_environment();
};

enum class PlaceKind { user, standard, search_path };

struct LocatedPlayer {
    std::filesystem::path program;
    PlaceKind kind;
};

// A regular file (after links) that we may execute; folders never count.
bool is_executable_file(const std::filesystem::path& path);

// Whether a path names the player's own program or its flatpak launcher.
// A configured path counts only then: the address goes to the program as its
// first argument, so any other program (a shell) would run what it names.
bool is_player_program(Player player, const std::filesystem::path& path);

// The user's path with its links resolved, when that is a regular executable
// file named as the player's program or flatpak launcher.
std::optional<std::filesystem::path> user_program(Player player, const std::string& user_path);

// A configured path alone when there is one (used when it is the player's program and executable, else
// nothing: another player never stands in for the one the user chose); without one the standard places,
// flatpak exports and the search path, in that order.
std::optional<LocatedPlayer> locate_player(Player player, const std::string& user_path, const PlayerPlaces& places);

// Why no program was found, for the launch failure: the configured path when there is one.
std::string not_found_reason(const std::string& user_path);

} // namespace corvane::media
