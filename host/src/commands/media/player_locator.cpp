/*
 * Finds the program of one of two media players, mpv or VLC, on the local machine. A constant
 * record per player supplies the file names, and locate_player tries them folder by folder, taking
 * the first executable regular file. A path set by the user replaces that search and must pass the
 * checks in user_program. The folders come in through PlayerPlaces; a default-built one has no
 * flatpak folders, as from_environment adds those.
 */
#include "commands/media/player_locator.hpp"

#include "commands/media/media_texts.hpp"

#include <cstdlib>
#include <system_error>

#include <unistd.h>

namespace corvane::media {
namespace {

constexpr PlayerInfo MPV_INFO{"MPV", "mpv", "io.mpv.Mpv", "mpv", "https://mpv.io/installation/", "https://mpv.io"};
constexpr PlayerInfo VLC_INFO{"VLC",
                              "vlc",
                              "org.videolan.VLC",
                              "vlc",
                              "https://www.videolan.org/vlc/download-debian.html",
                              "https://www.videolan.org"};

// Cuts a colon list into its absolute folders, keeping order and duplicates: "/a:bin:/b" yields
// "/a" and "/b".
std::vector<std::filesystem::path> split_search_path(const std::string& text) {
    std::vector<std::filesystem::path> dirs;
    std::size_t start = 0;
    // start may equal the size, which covers an empty text or a trailing colon. After the last
    // piece end is the size, so start becomes size + 1 and the loop stops.
    while (start <= text.size()) {
        std::size_t end = text.find(':', start);
        if (end == std::string::npos)
            end = text.size();
        std::filesystem::path dir = text.substr(start, end - start);
        // Empty and relative entries name the current folder, which is not a
        // place to pick programs up from.
        if (dir.is_absolute())
            dirs.push_back(dir);
        start = end + 1;
    }
    return dirs;
}

} // namespace

std::optional<Player> parse_player(std::string_view text) {
    if (text == "mpv")
        return Player::mpv;
    if (text == "vlc")
        return Player::vlc;
    return std::nullopt;
}

// The reference points to a constant that lives as long as the program, so callers may keep it.
const PlayerInfo& player_info(Player player) { return player == Player::mpv ? MPV_INFO : VLC_INFO; }

PlayerPlaces PlayerPlaces::from_environment() {
    PlayerPlaces places;
    places.flatpak_dirs.emplace_back("/var/lib/flatpak/exports/bin");
    // Without an absolute HOME the per-user folder is left out, so no relative folder gets into
    // the list.
    if (const char* home = std::getenv("HOME"); home && *home == '/') {
        places.flatpak_dirs.push_back(std::filesystem::path(home) / ".local/share/flatpak/exports/bin");
    }
    return places;
}

bool is_executable_file(const std::filesystem::path& path) {
    if (path.empty())
        return false;
    // With an error code, a path that cannot be examined counts as not executable instead of
    // throwing.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return false;
    return ::access(path.c_str(), X_OK) == 0;
}

bool is_player_program(Player player, const std::filesystem::path& path) {
    const PlayerInfo& info = player_info(player);
    const std::string name = path.filename().string();
    return name == info.program || name == info.flatpak_id;
}

std::optional<std::filesystem::path> user_program(Player player, const std::string& user_path) {
    if (user_path.empty())
        return std::nullopt;
    // The name that counts is the one the links lead to: a link called "mpv"
    // may point at a shell.
    std::error_code ec;
    // canonical needs an existing file; a missing one sets ec and ends as "no program" rather than
    // as an exception.
    const auto resolved = std::filesystem::canonical(user_path, ec);
    if (ec || !is_player_program(player, resolved) || !is_executable_file(resolved))
        return std::nullopt;
    return resolved;
}

std::optional<LocatedPlayer> locate_player(Player player, const std::string& user_path, const PlayerPlaces& places) {
    const PlayerInfo& info = player_info(player);
    if (!user_path.empty()) {
        if (auto program = user_program(player, user_path))
            return LocatedPlayer{*program, PlaceKind::user};
        return std::nullopt;
    }
    for (const auto& dir : places.system_dirs) {
        if (auto candidate = dir / info.program; is_executable_file(candidate)) {
            return LocatedPlayer{candidate, PlaceKind::standard};
        }
    }
    for (const auto& dir : places.flatpak_dirs) {
        // Flatpak launchers carry the application id as file name, so info.program would not match
        // here.
        if (auto candidate = dir / info.flatpak_id; is_executable_file(candidate)) {
            return LocatedPlayer{candidate, PlaceKind::standard};
        }
    }
    std::string search;
    // A list that is present but empty searches no folders; it does not fall back to PATH.
    if (places.search_path) {
        search = *places.search_path;
    } else if (const char* env = std::getenv("PATH")) {
        search = env;
    }
    for (const auto& dir : split_search_path(search)) {
        if (auto candidate = dir / info.program; is_executable_file(candidate)) {
            return LocatedPlayer{candidate, PlaceKind::search_path};
        }
    }
    return std::nullopt;
}

std::string not_found_reason(const std::string& user_path) {
    return user_path.empty() ? std::string(PROGRAM_NOT_FOUND) : std::string(UNUSABLE_PATH) + user_path;
}

} // namespace corvane::media
