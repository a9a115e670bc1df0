// Fixed texts of the external-player commands, as the UI receives them.
#pragma once

namespace corvane::media {

// Sent as the payload of the launching and launched events.
inline constexpr const char* PLAYER_MPV = "MPV";
inline constexpr const char* PLAYER_VLC = "VLC";

// A successful mpv launch sends launching, then process-added, then launched. The removed event
// comes from another thread, so a short-lived mpv may send it before launched.
inline constexpr const char* EVENT_LAUNCHING = "player-launching";
inline constexpr const char* EVENT_LAUNCHED = "player-launched";
inline constexpr const char* EVENT_ERROR = "player-error";
inline constexpr const char* EVENT_MPV_ADDED = "mpv-process-added";
inline constexpr const char* EVENT_MPV_REMOVED = "mpv-process-removed";

// The reason is appended directly, hence the closing space.
inline constexpr const char* FAILED_LAUNCH_MPV = "Failed to launch MPV: ";
inline constexpr const char* FAILED_LAUNCH_VLC = "Failed to launch VLC: ";
// Completed by the exit text, as in "MPV exited with error code: signal: 9".
inline constexpr const char* MPV_EXITED = "MPV exited with error code: ";
inline constexpr const char* PROGRAM_NOT_FOUND = "program not found";
// Followed by the configured path, which the user has to mend.
inline constexpr const char* UNUSABLE_PATH = "the configured program cannot be used: ";
// Completed by the id the caller asked for.
inline constexpr const char* NO_RUNNING_MPV = "No running MPV process with id ";

inline constexpr const char* UNSUPPORTED_PLAYER = "Unsupported player";
inline constexpr const char* UNSUPPORTED_STREAM = "Unsupported stream address";
// A line break inside a header value would begin another header.
inline constexpr const char* BAD_USER_AGENT = "The user agent must not contain line breaks";
inline constexpr const char* BAD_REFERER = "The referrer must not contain line breaks";
inline constexpr const char* BAD_ORIGIN = "The origin must not contain line breaks or commas";

// Installation outcomes; {name} is "MPV" or "VLC".
inline constexpr const char* PAGE_OPENED_SUFFIX =
    " download page opened in browser. Please complete the installation manually.";
// Joined as prefix, name, middle and site, giving "Failed to install VLC. Please install it
// manually from " and the address.
inline constexpr const char* INSTALL_FAILED_PREFIX = "Failed to install ";
inline constexpr const char* INSTALL_FAILED_MIDDLE = ". Please install it manually from ";

} // namespace corvane::media
