/*
 * Keeps a window's geometry in a cache and a JSON file, so that a later start can put it back.
 * initialise fills the cache from the file, on_window_created applies it and then connects
 * on_configure, which follows moves and resizes, and save reads the window once more and writes
 * the cache out. Sizes and places are held in device pixels: GTK's values are multiplied by the
 * scale when read and divided by it when applied. m_cache_mutex guards the cache; where
 * m_restoring is needed too, it is taken first.
 */
#include "shell/services/window_state.hpp"

#include "core/handle.hpp"
#include "shell/services/service_args.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace corvane::shell {

namespace {

constexpr const char* MAIN_LABEL = "main";

std::string invalid_flags(std::uint64_t flags) { return "Invalid state flags bits: " + std::to_string(flags); }

// The parser stores a number without a minus sign as unsigned and one with it as signed, so each
// form has its own test: 4294967296 fails the first, -1 the second. The key must exist, because
// indexing a const object cannot add it. On failure `out` is left alone.
bool read_unsigned(const Json& record, const char* key, std::uint32_t& out) {
    const Json& v = record[key];
    if (!v.is_number_integer() ||
        (v.is_number_unsigned() ? v.get<std::uint64_t>() > 0xFFFFFFFFull : v.get<std::int64_t>() < 0))
        return false;
    out = static_cast<std::uint32_t>(v.get<std::uint64_t>());
    return true;
}

bool read_signed(const Json& record, const char* key, std::int32_t& out) {
    const Json& v = record[key];
    if (!v.is_number_integer())
        return false;
    // Must come before the signed read: 18446744073709551615 would turn into -1 there and pass the
    // range test.
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT32_MAX))
        return false;
    const auto n = v.get<std::int64_t>();
    if (n < INT32_MIN || n > INT32_MAX)
        return false;
    out = static_cast<std::int32_t>(n);
    return true;
}

// A number such as 1 is refused, not converted.
bool read_bool(const Json& record, const char* key, bool& out) {
    const Json& v = record[key];
    if (!v.is_boolean())
        return false;
    out = v.get<bool>();
    return true;
}

// At least 1, so callers can divide by it.
int scale_of(GtkWindow* window) { return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window))); }

// A window that is not yet realized has no GdkWindow; it counts as neither minimized nor
// fullscreen.
GdkWindowState gdk_state(GtkWindow* window) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    return gdk ? gdk_window_get_state(gdk) : static_cast<GdkWindowState>(0);
}

bool is_minimized(GtkWindow* window) { return gdk_state(window) & GDK_WINDOW_STATE_ICONIFIED; }
bool is_fullscreen(GtkWindow* window) { return gdk_state(window) & GDK_WINDOW_STATE_FULLSCREEN; }

} // namespace

std::string serialise_window_states(const WindowStates& states) {
    Json root = Json::object();
    for (const auto& [label, s] : states)
        root[label] = Json{{"width", s.width},
                           {"height", s.height},
                           {"x", s.x},
                           {"y", s.y},
                           {"prev_x", s.prev_x},
                           {"prev_y", s.prev_y},
                           {"maximized", s.maximized},
                           {"visible", s.visible},
                           {"decorated", s.decorated},
                           {"fullscreen", s.fullscreen}};
    return root.dump(2);
}

std::optional<WindowStates> parse_window_states(std::string_view text) {
    // A record that holds a field twice makes the whole file invalid.
    std::vector<std::set<std::string>> keys;
    bool repeated = false;
    // Keeps one set of names per open object, so two windows may both have an "x" while
    // {"main":{"x":1,"x":2}} sets the flag. The finished JSON value could not show this, since it
    // holds one value per name. Returning true keeps every parsed element.
    auto track = [&](int, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::object_start)
            keys.emplace_back();
        else if (event == Json::parse_event_t::object_end && !keys.empty())
            keys.pop_back();
        else if (event == Json::parse_event_t::key && !keys.empty() &&
                 !keys.back().insert(parsed.get<std::string>()).second)
            repeated = true;
        return true;
    };
    // With the last argument false a syntax error throws nothing and yields a discarded value,
    // which the next test catches.
    Json root = Json::parse(text.begin(), text.end(), track, false);
    if (repeated || root.is_discarded() || !root.is_object())
        return std::nullopt;
    WindowStates states;
    for (auto it = root.begin(); it != root.end(); ++it) {
        const Json& r = it.value();
        if (!r.is_object())
            return std::nullopt;
        // Presence is tested before the readers index the record. Additional fields are ignored,
        // but one bad record rejects the whole file.
        for (const char* key :
             {"width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible", "decorated", "fullscreen"})
            if (!r.contains(key))
                return std::nullopt;
        WindowState s;
        if (!read_unsigned(r, "width", s.width) || !read_unsigned(r, "height", s.height) || !read_signed(r, "x", s.x) ||
            !read_signed(r, "y", s.y) || !read_signed(r, "prev_x", s.prev_x) || !read_signed(r, "prev_y", s.prev_y) ||
            !read_bool(r, "maximized", s.maximized) || !read_bool(r, "visible", s.visible) ||
            !read_bool(r, "decorated", s.decorated) || !read_bool(r, "fullscreen", s.fullscreen))
            return std::nullopt;
        states[it.key()] = s;
    }
    return states;
}

void write_window_states(const std::filesystem::path& file, const WindowStates& states) {
    std::filesystem::create_directories(file.parent_path());
    const std::string text = serialise_window_states(states);
    // The temporary file sits beside the target because a rename is atomic only within one file
    // system.
    std::string temp = file.string() + ".XXXXXX";
    // mkstemp writes the chosen name over the X's, so from here on `temp` holds the real path.
    FileDescriptor fd(::mkstemp(temp.data()));
    if (!fd)
        throw std::runtime_error("failed to create " + temp + ": " + std::strerror(errno));
    bool ok = true;
    std::size_t done = 0;
    while (ok && done < text.size()) {
        // write may take fewer bytes than offered; the loop goes on from `done`, and repeats a
        // call that a signal interrupted.
        ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += static_cast<std::size_t>(n);
    }
    const int saved = errno;
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // empty or partial file.
    ok = ok && ::fsync(fd.get()) == 0;
    // close stands on the left so that it runs even after an earlier step has failed.
    ok = fd.close() && ok;
    // The rename replaces the old file in one step. On any failure the temporary file is removed
    // and the old state file stays as it was.
    if (!ok || ::rename(temp.c_str(), file.c_str()) != 0) {
        const int err = ok ? errno : saved;
        ::unlink(temp.c_str());
        throw std::runtime_error("failed to write " + file.string() + ": " + std::strerror(err));
    }
}

// With a monitor of 1920x1080 at 0,0, a window of 800x600 at 1900,100 touches it through its top
// left corner, while one at 1920,0 does not. The 64-bit fields keep x + width from overflowing for
// any 32-bit values in a record.
bool touches_monitor(const Rect& w, const Rect& m) {
    auto inside = [&](std::int64_t px, std::int64_t py) {
        return px >= m.x && px < m.x + m.width && py >= m.y && py < m.y + m.height;
    };
    return inside(w.x, w.y) || inside(w.x + w.width, w.y) || inside(w.x, w.y + w.height) ||
           inside(w.x + w.width, w.y + w.height);
}

WindowStateService::WindowStateService() : TableService("window-state") {
    add_worker("filename", [](const Json&, CallContext&) -> Json { return WINDOW_STATE_FILE; });
    add_main("save_window_state", [this](const Json& args, Reply reply, CallContext&) {
        try {
            const auto flags = uint_arg(args, "flags", "save_window_state");
            // The mask is widened to 64 bits so that high bits are caught before the value is
            // narrowed below. Flags 64 is rejected, 63 is the largest value allowed.
            if (flags & ~static_cast<std::uint64_t>(state_flags::ALL))
                throw std::runtime_error(invalid_flags(flags));
            save(static_cast<std::uint32_t>(flags));
            reply.resolve(nullptr);
        } catch (const std::exception& e) {
            reply.reject(e.what());
        }
    });
    add_main("restore_state", [this](const Json& args, Reply reply, CallContext&) {
        try {
            const auto label = string_arg(args, "label", "restore_state");
            const auto flags = uint_arg(args, "flags", "restore_state");
            if (flags & ~static_cast<std::uint64_t>(state_flags::ALL))
                throw std::runtime_error(invalid_flags(flags));
            // m_window is null before the window is created and after it has closed, so the
            // command fails then even with the right label.
            if (label != MAIN_LABEL || !m_window)
                throw std::runtime_error("Couldn't find window with label: " + label);
            restore(m_window, label, static_cast<std::uint32_t>(flags));
            reply.resolve(nullptr);
        } catch (const std::exception& e) {
            reply.reject(e.what());
        }
    });
}

void WindowStateService::initialise(const ServiceEnv& env) {
    // Without a configuration folder m_file stays empty: nothing is loaded, and save throws.
    if (env.paths.config_dir.empty())
        return;
    m_file = env.paths.config_dir / WINDOW_STATE_FILE;
    std::ifstream in(m_file, std::ios::binary);
    if (!in)
        return;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An unreadable or invalid file counts as absent and is replaced on the next write.
    if (auto states = parse_window_states(text)) {
        std::lock_guard lock(m_cache_mutex);
        m_cache = std::move(*states);
    }
}

// Returns a copy, so the caller can read it without holding the lock.
WindowStates WindowStateService::snapshot() const {
    std::lock_guard lock(m_cache_mutex);
    return m_cache;
}

void WindowStateService::on_window_created(GtkWindow* window) {
    m_window = window;
    // Fullscreen is never restored: a window that reopens fullscreen on the
    // home page would have no control that leaves it.
    restore(window, MAIN_LABEL, state_flags::ALL & ~state_flags::FULLSCREEN);
    // Connected after restore, which has found or created the "main" entry by then. The handler
    // receives `this`, so the service must live until on_window_closing disconnects it.
    g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), this);
}

// Works in two directions: a stored record is applied to the window, but with no record, or one
// still equal to the defaults, the window's present state is read into the cache instead.
void WindowStateService::restore(GtkWindow* window, const std::string& label, std::uint32_t flags) {
    // Held for the whole call; on_configure gives up when it cannot take this lock. Keep this
    // order of the two locks, which on_configure shares, or the two could deadlock.
    std::lock_guard restoring(m_restoring);
    std::lock_guard lock(m_cache_mutex);
    const int scale = scale_of(window);
    auto it = m_cache.find(label);
    if (it != m_cache.end() && it->second != WindowState{}) {
        const WindowState& s = it->second;
        if (flags & state_flags::DECORATIONS)
            gtk_window_set_decorated(window, s.decorated);
        // A size of zero means none was recorded. Device pixels go back to GTK units, so a width
        // of 1600 at scale 2 asks for 800; the lower bound of 1 is there because GTK accepts only
        // positive sizes.
        if ((flags & state_flags::SIZE) && s.width > 0 && s.height > 0)
            gtk_window_resize(window, std::max(1, static_cast<int>(s.width) / scale),
                              std::max(1, static_cast<int>(s.height) / scale));
        // The window is moved only if the stored rectangle still has a corner on a connected
        // monitor. Otherwise, for example after a screen was unplugged, its placement is left
        // alone.
        if (flags & state_flags::POSITION) {
            GdkDisplay* display = gdk_display_get_default();
            const int count = display ? gdk_display_get_n_monitors(display) : 0;
            const Rect rect{s.x, s.y, s.width, s.height};
            for (int i = 0; i < count; ++i) {
                GdkMonitor* monitor = gdk_display_get_monitor(display, i);
                GdkRectangle g;
                gdk_monitor_get_geometry(monitor, &g);
                const int ms = std::max(1, gdk_monitor_get_scale_factor(monitor));
                // GDK gives monitor geometry in scaled units, so it is multiplied up to compare
                // with the stored device pixels: 1920x1080 at scale 2 becomes 3840x2160.
                if (touches_monitor(rect, Rect{g.x * ms, g.y * ms, g.width * ms, g.height * ms})) {
                    // For a maximized window x and y are its maximized place; prev_x and prev_y
                    // hold where it was before, which is where it should go when unmaximized.
                    const auto tx = s.maximized ? s.prev_x : s.x;
                    const auto ty = s.maximized ? s.prev_y : s.y;
                    gtk_window_move(window, tx / scale, ty / scale);
                    break;
                }
            }
        }
        // Follows the resize and the move, so that they set the normal geometry to which the
        // window later returns.
        if ((flags & state_flags::MAXIMIZED) && s.maximized)
            gtk_window_maximize(window);
        if (flags & state_flags::FULLSCREEN) {
            if (s.fullscreen)
                gtk_window_fullscreen(window);
            else
                gtk_window_unfullscreen(window);
        }
        // A record with visible false does not hide the window; it is just not brought to the
        // front.
        if ((flags & state_flags::VISIBLE) && s.visible && gtk_widget_get_realized(GTK_WIDGET(window)))
            gtk_window_present(window);
        return;
    }
    // Fields whose flag is not set keep their default values in the new record.
    WindowState s;
    int w = 0, h = 0, x = 0, y = 0;
    if (flags & state_flags::SIZE) {
        gtk_window_get_size(window, &w, &h);
        s.width = static_cast<std::uint32_t>(std::max(0, w * scale));
        s.height = static_cast<std::uint32_t>(std::max(0, h * scale));
    }
    if (flags & state_flags::POSITION) {
        gtk_window_get_position(window, &x, &y);
        s.x = x * scale;
        s.y = y * scale;
    }
    if (flags & state_flags::MAXIMIZED)
        s.maximized = gtk_window_is_maximized(window);
    if (flags & state_flags::VISIBLE)
        s.visible = gtk_widget_get_visible(GTK_WIDGET(window));
    if (flags & state_flags::DECORATIONS)
        s.decorated = gtk_window_get_decorated(window);
    if (flags & state_flags::FULLSCREEN)
        s.fullscreen = is_fullscreen(window);
    m_cache[label] = s;
}

// `s` refers into m_cache, so the caller must hold m_cache_mutex.
void WindowStateService::update_from_window(GtkWindow* window, WindowState& s, std::uint32_t flags) const {
    const bool maximized = gtk_window_is_maximized(window);
    const bool minimized = is_minimized(window);
    const bool fullscreen = is_fullscreen(window);
    const int scale = scale_of(window);
    if (flags & state_flags::MAXIMIZED)
        s.maximized = maximized;
    if (flags & state_flags::FULLSCREEN)
        s.fullscreen = fullscreen;
    if (flags & state_flags::DECORATIONS)
        s.decorated = gtk_window_get_decorated(window);
    if (flags & state_flags::VISIBLE)
        s.visible = gtk_widget_get_visible(GTK_WIDGET(window));
    // A fullscreen window's size and place are the monitor's, not the user's.
    const bool normal = !maximized && !minimized && !fullscreen;
    // A window that is maximized, minimized or fullscreen leaves the stored size and place alone,
    // so the last normal values survive a save.
    if ((flags & state_flags::SIZE) && normal) {
        int w = 0, h = 0;
        gtk_window_get_size(window, &w, &h);
        if (w > 0 && h > 0) {
            s.width = static_cast<std::uint32_t>(w * scale);
            s.height = static_cast<std::uint32_t>(h * scale);
        }
    }
    if ((flags & state_flags::POSITION) && normal) {
        int x = 0, y = 0;
        gtk_window_get_position(window, &x, &y);
        s.x = x * scale;
        s.y = y * scale;
    }
}

// Returning FALSE lets GTK pass the event on to further handlers.
gboolean WindowStateService::on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
    auto* self = static_cast<WindowStateService*>(data);
    // Tries the lock and does not wait for it; an event that comes during a restore is dropped.
    std::unique_lock restoring(self->m_restoring, std::try_to_lock);
    if (!restoring.owns_lock())
        return FALSE;
    auto* window = GTK_WINDOW(widget);
    if (is_minimized(window) || is_fullscreen(window))
        return FALSE;
    const int scale = scale_of(window);
    std::lock_guard lock(self->m_cache_mutex);
    WindowState& s = self->m_cache[MAIN_LABEL];
    // A maximized window keeps its stored normal size, but its place is still followed below.
    if (!gtk_window_is_maximized(window)) {
        int w = 0, h = 0;
        gtk_window_get_size(window, &w, &h);
        if (w > 0 && h > 0) {
            s.width = static_cast<std::uint32_t>(w * scale);
            s.height = static_cast<std::uint32_t>(h * scale);
        }
    }
    int x = 0, y = 0;
    gtk_window_get_position(window, &x, &y);
    // The old place moves to prev_x and prev_y only on a real move; a plain resize must not
    // overwrite them. A window at 200,150 that is maximized to 0,0 ends with x,y = 0,0 and prev =
    // 200,150, the pair restore picks for a maximized window.
    if (x * scale != s.x || y * scale != s.y) {
        s.prev_x = s.x;
        s.prev_y = s.y;
        s.x = x * scale;
        s.y = y * scale;
    }
    return FALSE;
}

void WindowStateService::save(std::uint32_t flags) {
    if (m_file.empty())
        throw std::runtime_error("the configuration folder is unknown");
    WindowStates copy;
    {
        std::lock_guard lock(m_cache_mutex);
        // Without a window the cache is written as it was last known.
        if (m_window)
            update_from_window(m_window, m_cache[MAIN_LABEL], flags);
        // Copied so that the slow disk write, with its fsync, runs after the lock is released.
        copy = m_cache;
    }
    write_window_states(m_file, copy);
}

void WindowStateService::on_window_closing(GtkWindow* window) {
    if (window && window == m_window) {
        // Disconnected first, so that no later event reaches the service through this window.
        g_signal_handlers_disconnect_by_data(window, this);
        try {
            save(state_flags::ALL);
        } catch (const std::exception&) {
            // Failures of this service are silent; the next start reads what is there.
        }
        // Cleared only after save, which still had to read the window. A save in on_exit then
        // writes the cache without touching the closed window.
        m_window = nullptr;
    }
}

void WindowStateService::on_exit() {
    try {
        save(state_flags::ALL);
    } catch (const std::exception&) {
    }
}

} // namespace corvane::shell
