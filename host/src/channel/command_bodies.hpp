// The bodies of the host's own commands, after their arguments are decoded.
#pragma once

#include "core/event_sink.hpp"
#include "core/json.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// What the fullscreen commands need of the calling window. Implementations
// are safe to call from a worker thread: they hop to the main thread.
class WindowControl {
public:
    virtual ~WindowControl() = default;
    virtual void set_fullscreen(bool fullscreen) = 0;
    virtual bool is_fullscreen() = 0;
};

struct EpgRangeArgs {
    std::string start_time;
    std::string end_time;
    std::uint64_t skip = 0;
    std::uint64_t limit = 0;
    std::vector<std::string> playlist_channel_names;
};

struct DownloadArgs {
    std::string url;
    std::string download_id;
    std::string folder_path;
    std::string title;
};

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

// Each body runs on a worker thread, returns the call's JSON result and
// throws (CommandError or any std::exception) to reject with its text.
// A body left empty rejects after decoding with NOT_AVAILABLE.
struct CommandBodies {
    std::function<Json(const std::vector<std::string>& urls)> fetch_epg;
    std::function<Json(const std::string& channel_id)> get_channel_programs;
    std::function<Json(const EpgRangeArgs& args)> get_epg_by_range;

    std::function<Json(const DownloadArgs& args, EventSink& events)> download_content;
    std::function<Json(const std::string& download_id)> cancel_download;
    std::function<Json(const std::string& file_path)> delete_file;
    std::function<Json()> get_downloads_folder;
    std::function<Json(const std::string& file_path)> open_file;
    std::function<Json(const std::string& folder_path)> open_downloads_folder;

    std::function<Json(const MpvArgs& args, EventSink& events)> open_in_mpv;
    std::function<Json(const VlcArgs& args, EventSink& events)> open_in_vlc;
    std::function<Json(const std::string& player)> check_player_installed;
    std::function<Json(const std::string& player, EventSink& events)> download_player;
    std::function<Json(std::uint32_t process_id, EventSink& events)> close_mpv_process;
    std::function<Json()> get_active_mpv_processes;

    std::function<Json(bool fullscreen, WindowControl& window)> set_fullscreen;
    std::function<Json(WindowControl& window)> is_fullscreen;
};

inline constexpr const char* NOT_AVAILABLE = "not available yet";

} // namespace corvane
