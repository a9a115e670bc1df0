// The desktop shell: one GTK window holding the web view, the app:// scheme,
// the command channel and the host services.
#pragma once

#include "config/app_config.hpp"
#include "config/asset_table.hpp"
#include "core/handle.hpp"
#include "shell/byte_channel.hpp"
#include "shell/event_hub.hpp"
#include "shell/hang_watch.hpp"
#include "shell/held_answers.hpp"
#include "shell/host_service.hpp"
#include "shell/paths.hpp"
#include "shell/window_control.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <webkit2/webkit2.h>

namespace corvane::shell {

// Decides, before any argument is read, whether a "plugin:" call may run.
// Returns the refusal text, or nothing to admit it.
using CapabilityCheck = std::function<std::optional<std::string>(std::string_view key, std::string_view window_label)>;

// Handles a call whose name has no "plugin:" prefix; false when unknown (then
// args and reply are left as they were). May move args away when it knows the name.
using CommandHandler = std::function<bool(std::string_view name, Json& args, Reply& reply)>;

struct ShellOptions {
    // Lets WebKitWebDriver drive the window (tests only).
    bool automation = false;
};

class Application {
public:
    Application(const config::ApplicationConfig& config, const config::AssetTable& assets, AppPaths paths,
                ShellOptions options);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    void register_service(std::unique_ptr<HostService> service);
    void set_command_handler(CommandHandler handler) { m_command_handler = std::move(handler); }
    void set_capability_check(CapabilityCheck check) { m_capability_check = std::move(check); }

    EventHub& events() { return m_events; }
    WindowControl& window_control();
    // The main window, once created (main thread only).
    GtkWindow* window() const { return m_window; }
    const AppPaths& paths() const { return m_paths; }

    // Initialises the services, opens the window and runs the loop.
    // Returns the exit status once the window has closed. A failed start-up
    // throws StartupError with the one line to print.
    int run();

    // Ends the loop with a status (process service). Main thread.
    void quit(int status);

    // Looks a registered service up by name (nullptr when absent).
    HostService* service(std::string_view name) const;

private:
    class Window;

    void create_window();
    void route_call(const std::string& cmd, Json args, Reply reply);
    ByteOutcome call_bytes(const std::string& name, const Json& args);
    FileOutcome call_file(const std::string& name, const Json& args);
    std::optional<std::string> check_byte_call(std::string_view key) const;

    static void on_uri_scheme_request(WebKitURISchemeRequest* request, gpointer self);
    static gboolean on_script_message(WebKitUserContentManager* manager, JSCValue* value,
                                      WebKitScriptMessageReply* reply, gpointer self);
    static gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer self);
    static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self);
    static GtkWidget* on_create_view(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
    static void hand_to_browser(WebKitWebView* view, WebKitNavigationAction* action);
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session, gpointer self);
    static WebKitWebView* on_automation_create_view(WebKitAutomationSession* session, gpointer self);
    static void on_view_close(WebKitWebView* view, gpointer self);
    static gboolean on_stop_signal(gpointer self);
    static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
    static void on_crash_dialog_response(GtkDialog* dialog, gint response, gpointer self);
    static void on_responsive_changed(GObject* view, GParamSpec* spec, gpointer self);
    static gboolean on_hang_timer(gpointer self);
    void watch_hang_until(std::optional<HangWatch::Clock::time_point> deadline);
    void load_start_page();
    // The page's document changed or its process ended: the services and the
    // held answers let go of what it held.
    void end_page();
    static void on_window_destroy(GtkWidget* widget, gpointer self);
    static gboolean on_window_delete(GtkWidget* widget, GdkEvent* event, gpointer self);
    static gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer self);

    const config::ApplicationConfig& m_config;
    const config::AssetTable& m_assets;
    AppPaths m_paths;
    ShellOptions m_options;
    std::string m_token;

    std::vector<std::unique_ptr<HostService>> m_services;
    CommandHandler m_command_handler;
    CapabilityCheck m_capability_check;
    EventHub m_events;
    std::unique_ptr<WindowControl> m_window_control;

    GObjectPtr<WebKitWebContext> m_context;
    GObjectPtr<WebKitUserContentManager> m_content_manager;
    WebKitWebView* m_view = nullptr;
    GtkWindow* m_window = nullptr;
    GMainLoop* m_loop = nullptr;
    int m_exit_status = 0;
    // The window's document now; calls carry it, and services let go of what
    // an earlier one held.
    std::uint64_t m_page = 0;
    // When the page's web process last ended on its own, to tell a second crash from a first.
    std::optional<std::chrono::steady_clock::time_point> m_last_crash;
    GtkWidget* m_crash_dialog = nullptr;
    // A web process that stops answering is ended and the page loaded again,
    // as after a crash; the timer looks once the limit would be reached.
    HangWatch m_hang_watch;
    guint m_hang_timer = 0;
    bool m_ending_hung = false;

    // Fullscreen as GTK last reported it, and as last requested: GTK applies
    // it asynchronously, so a read right after a request answers the request.
    bool m_fullscreen_reported = false;
    std::optional<bool> m_fullscreen_requested;

    // Large answers waiting for the bridge to take them, for the document `m_page`.
    HeldAnswers m_held_answers;

    // The main-loop sources that take SIGTERM, SIGINT and SIGHUP.
    std::vector<guint> m_signal_sources;

    // Replies posted back after the window is gone are dropped.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace corvane::shell
