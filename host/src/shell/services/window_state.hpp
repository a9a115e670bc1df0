// The "window-state" host service: the window's geometry kept in ".window-state.json" between runs.
#pragma once

#include "shell/host_service.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::shell {

inline constexpr const char* WINDOW_STATE_FILE = ".window-state.json";

namespace state_flags {
inline constexpr std::uint32_t SIZE = 1;
inline constexpr std::uint32_t POSITION = 2;
inline constexpr std::uint32_t MAXIMIZED = 4;
inline constexpr std::uint32_t VISIBLE = 8;
inline constexpr std::uint32_t DECORATIONS = 16;
inline constexpr std::uint32_t FULLSCREEN = 32;
inline constexpr std::uint32_t ALL = 63;
} // namespace state_flags

struct WindowState {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t prev_x = 0;
    std::int32_t prev_y = 0;
    bool maximized = false;
    bool visible = true;
    bool decorated = true;
    bool fullscreen = false;

    bool operator==(const WindowState&) const = default;
};

using WindowStates = std::map<std::string, WindowState, std::less<>>;

// The file's exact text: two-space indent, no final line feed.
std::string serialise_window_states(const WindowStates& states);
// Nothing when the text is not a valid state file (a missing, repeated,
// mistyped or out-of-range field anywhere).
std::optional<WindowStates> parse_window_states(std::string_view text);

// Writes through a temporary file and a rename, so the file is never left
// half written. Throws on failure.
void write_window_states(const std::filesystem::path& file, const WindowStates& states);

// Whether any corner of the rectangle lies on the monitor (left and top
// edges inclusive, right and bottom exclusive).
struct Rect {
    std::int64_t x, y, width, height;
};
bool touches_monitor(const Rect& window, const Rect& monitor);

class WindowStateService : public TableService {
public:
    WindowStateService();
    void initialise(const ServiceEnv& env) override;
    void on_window_created(GtkWindow* window) override;
    void on_window_closing(GtkWindow* window) override;
    void on_exit() override;

    WindowStates snapshot() const;

private:
    void restore(GtkWindow* window, const std::string& label, std::uint32_t flags);
    void update_from_window(GtkWindow* window, WindowState& state, std::uint32_t flags) const;
    void save(std::uint32_t flags);

    static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer self);

    std::filesystem::path m_file;
    mutable std::mutex m_cache_mutex;
    WindowStates m_cache;
    std::mutex m_restoring;
    GtkWindow* m_window = nullptr;
};

} // namespace corvane::shell
