#include "shell/application.hpp"

#include "channel/main_thread.hpp"
#include "config/csp.hpp"
#include "core/handle.hpp"
#include "core/http_reasons.hpp"
#include "shell/asset_server.hpp"
#include "shell/bridge_script.hpp"
#include "shell/byte_channel.hpp"
#include "shell/new_window.hpp"
#include "shell/page_extension.hpp"
#include "shell/script_call.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>

#include <csignal>

#include <gio/gunixfdlist.h>
#include <glib-unix.h>
#include <libsoup/soup.h>
#include <sys/stat.h>

namespace corvane::shell {

namespace {

using UserScriptPtr = Handle<WebKitUserScript, webkit_user_script_unref>;
using ScriptReplyPtr = Handle<WebKitScriptMessageReply, webkit_script_message_reply_unref>;

// What a page's call is answered through, let go on the main thread when the
// answer is sent. The answer's copies may end on a worker, and a JavaScript
// context whose last reference went there was torn down while the main thread
// took it up again for the next message (a crash in jscContextGetOrCreateValue).
struct PendingCall {
    ScriptReplyPtr reply;
    GObjectPtr<JSCContext> context;

    void release() {
        reply.reset();
        context.reset();
    }
};

// Defined under --automation only, before any page script runs.
constexpr const char* WINDOW_ICON_ASSET = "/assets/icons/icon-tv-256.png";

constexpr const char* AUTOMATION_MARKER_SCRIPT =
    "Object.defineProperty(window, '__CORVANE_AUTOMATION__', "
    "{ value: true, writable: false, configurable: false, enumerable: false });";

std::string random_token() {
    std::random_device device;
    std::string token;
    static const char* HEX = "0123456789abcdef";
    for (int i = 0; i < 32; ++i)
        token += HEX[device() & 15];
    return token;
}

void free_string(gpointer data) {
    // Adopted back: the body's owner, released to GBytes.
    std::unique_ptr<std::string> owned(static_cast<std::string*>(data));
}

// The floor of the channel benchmark: the web view's own message round trip,
// answered at once with null. Registered only for automated runs.
gboolean on_bare_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
    GObjectPtr<JSCValue> null(jsc_value_new_null(jsc_value_get_context(value)), adopt);
    webkit_script_message_reply_return_value(reply, null.get());
    return TRUE;
}

// The web process extension maps byte answers into the page; without it
// bodies come through the scheme.
void use_page_extension(WebKitWebContext* context) {
    GCharPtr program(g_file_read_link("/proc/self/exe", nullptr));
    if (!program)
        return;
    if (const auto dir = find_page_extension_dir(program.get()))
        webkit_web_context_set_web_extensions_directory(context, dir->c_str());
}

// The program's own picture, compiled in with the page's assets; the desktop
// entry's icon is made from the same artwork.
void use_window_icon(const config::AssetTable& assets) {
    const auto png = assets.get(WINDOW_ICON_ASSET);
    if (!png)
        return;
    GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new(), adopt);
    const bool written =
        gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png->data()), png->size(), nullptr);
    // Closed in any case: a loader left open warns when it is freed.
    const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
    if (written && closed)
        if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader.get()))
            gtk_window_set_default_icon(icon);
}

// A second crash this soon after the first is not reloaded blindly: the page
// would likely crash again.
constexpr std::chrono::minutes CRASH_REPEAT_WINDOW{1};
constexpr gint RELOAD_RESPONSE = 1;

struct Termination {
    const char* log;  // for the log
    const char* user; // for the message, in the interface's language
};

Termination termination_reason(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
        return {"the web process crashed", "o processo da página falhou"};
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
        return {"the web process exceeded its memory limit", "o processo da página excedeu o limite de memória"};
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
        return {"the web process was ended by the program", "o processo da página foi encerrado pelo programa"};
    }
    return {"the web process ended", "o processo da página terminou"};
}

void make_private_dir(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    ::chmod(dir.c_str(), 0700);
}

} // namespace

// The fullscreen state of the main window, safe to use from workers.
class Application::Window : public WindowControl {
public:
    explicit Window(Application& app) : m_app(app) {}

    void set_fullscreen(bool fullscreen) override {
        run_on_main_and_wait([&] {
            if (!m_app.m_window)
                throw std::runtime_error("the window is closed");
            m_app.m_fullscreen_requested = fullscreen;
            if (fullscreen)
                gtk_window_fullscreen(m_app.m_window);
            else
                gtk_window_unfullscreen(m_app.m_window);
        });
    }

    bool is_fullscreen() override {
        bool result = false;
        run_on_main_and_wait([&] {
            if (!m_app.m_window)
                throw std::runtime_error("the window is closed");
            result = m_app.m_fullscreen_requested.value_or(m_app.m_fullscreen_reported);
        });
        return result;
    }

private:
    Application& m_app;
};

Application::Application(const config::ApplicationConfig& config, const config::AssetTable& assets, AppPaths paths,
                         ShellOptions options)
    : m_config(config), m_assets(assets), m_paths(std::move(paths)), m_options(options), m_token(random_token()),
      m_window_control(std::make_unique<Window>(*this)) {
    register_service(std::make_unique<EventService>(m_events));
}

Application::~Application() {
    *m_alive = false;
    for (const guint source : m_signal_sources)
        g_source_remove(source);
    watch_hang_until(std::nullopt);
    m_events.detach();
    // Disconnect first, to avoid callbacks invoked during destruction.
    if (m_content_manager) {
        g_signal_handlers_disconnect_by_data(m_content_manager.get(), this);
        m_content_manager.reset();
    }
    if (m_context) {
        g_signal_handlers_disconnect_by_data(m_context.get(), this);
        m_context.reset();
    }
}

void Application::register_service(std::unique_ptr<HostService> service) { m_services.push_back(std::move(service)); }

HostService* Application::service(std::string_view name) const {
    for (const auto& s : m_services)
        if (s->name() == name)
            return s.get();
    return nullptr;
}

WindowControl& Application::window_control() { return *m_window_control; }

void Application::quit(int status) {
    m_exit_status = status;
    if (m_window) {
        on_window_delete(nullptr, nullptr, this);
        gtk_widget_destroy(GTK_WIDGET(m_window));
    } else
        gtk_main_quit();
}

int Application::run() {
    mark_main_thread();
    // The window's class (X11) and application id (Wayland) name the desktop
    // entry, so a desktop shows the window under the entry's name and icon.
    g_set_prgname(m_config.identifier.c_str());
    if (!gtk_init_check(nullptr, nullptr))
        throw StartupError("Failed to setup app: cannot open the display");
    // Set after start-up, which would make it "Com.halbryn.dev".
    gdk_set_program_class(m_config.identifier.c_str());

    for (auto& service : m_services) {
        try {
            ServiceEnv env{m_paths, m_config.service_settings(service->name()), this};
            service->initialise(env);
        } catch (const StartupError& e) {
            throw StartupError("error while running application: failed to initialize plugin `" +
                                   std::string(service->name()) + "`: " + e.what(),
                               e);
        } catch (const std::exception& e) {
            throw StartupError("error while running application: failed to initialize plugin `" +
                               std::string(service->name()) + "`: " + e.what());
        }
    }

    try {
        create_window();
    } catch (const std::exception& e) {
        throw StartupError(std::string("Failed to setup app: ") + e.what());
    }
    // A log-out, a `kill` or Ctrl-C closes the window as the user would, so
    // the downloads and the database get their end. The handlers stay while
    // the program ends after the loop, so a repeated signal cannot cut that short.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        m_signal_sources.push_back(g_unix_signal_add(signal, on_stop_signal, this));

    gtk_main();

    *m_alive = false;
    m_events.detach();
    for (auto& service : m_services)
        service->on_exit();
    return m_exit_status;
}

void Application::create_window() {
    // Web storage lives in the private config folder and survives restarts.
    auto data_dir = m_paths.config_dir / "webview" / "data";
    auto cache_dir = m_paths.config_dir / "webview" / "cache";
    make_private_dir(m_paths.config_dir / "webview");
    make_private_dir(data_dir);
    make_private_dir(cache_dir);
    GObjectPtr<WebKitWebsiteDataManager> data_manager(
        webkit_website_data_manager_new("base-data-directory", data_dir.c_str(), "base-cache-directory",
                                        cache_dir.c_str(), nullptr),
        adopt);
    m_context =
        GObjectPtr<WebKitWebContext>(webkit_web_context_new_with_website_data_manager(data_manager.get()), adopt);

    use_page_extension(m_context.get());
    webkit_web_context_register_uri_scheme(m_context.get(), config::OWN_SCHEME, on_uri_scheme_request, this, nullptr);
    auto* security = webkit_web_context_get_security_manager(m_context.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, config::OWN_SCHEME);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, config::OWN_SCHEME);

    if (m_options.automation) {
        webkit_web_context_set_automation_allowed(m_context.get(), TRUE);
        g_signal_connect(m_context.get(), "automation-started", G_CALLBACK(on_automation_started), this);
    }

    m_content_manager = GObjectPtr<WebKitUserContentManager>(webkit_user_content_manager_new(), adopt);
    const std::string script_text = bridge_script(m_token);
    const std::string allow = std::string(config::OWN_ORIGIN) + "/*";
    const char* allow_list[] = {allow.c_str(), nullptr};
    UserScriptPtr script(webkit_user_script_new(script_text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr));
    webkit_user_content_manager_add_script(m_content_manager.get(), script.get());
    if (m_options.automation) {
        // Test-only pages of the interface register only when the page knows it is driven.
        UserScriptPtr marker(webkit_user_script_new(AUTOMATION_MARKER_SCRIPT, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr));
        webkit_user_content_manager_add_script(m_content_manager.get(), marker.get());
    }
    webkit_user_content_manager_register_script_message_handler_with_reply(m_content_manager.get(), IPC_HANDLER,
                                                                           nullptr);
    g_signal_connect(m_content_manager.get(),
                     (std::string("script-message-with-reply-received::") + IPC_HANDLER).c_str(),
                     G_CALLBACK(on_script_message), this);

    if (m_options.automation) {
        webkit_user_content_manager_register_script_message_handler_with_reply(m_content_manager.get(), BARE_HANDLER,
                                                                               nullptr);
        g_signal_connect(m_content_manager.get(),
                         (std::string("script-message-with-reply-received::") + BARE_HANDLER).c_str(),
                         G_CALLBACK(on_bare_message), nullptr);
    }

    // The players start by themselves, sound included; WebKit's default allows that only muted.
    GObjectPtr<WebKitWebsitePolicies> policies(
        webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr), adopt);
    m_view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context.get(), "user-content-manager",
                                     m_content_manager.get(), "is-controlled-by-automation",
                                     m_options.automation ? TRUE : FALSE, "website-policies", policies.get(), nullptr));
    auto* settings = webkit_web_view_get_settings(m_view);
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    // Pages open a window after a host answer too (a player's download page), long after the
    // click; every such request still passes on_decide_policy, which opens no window of ours.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
    if (m_options.automation || g_getenv("CORVANE_CONSOLE"))
        webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    g_signal_connect(m_view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(m_view, "user-message-received", G_CALLBACK(on_user_message), this);
    g_signal_connect(m_view, "create", G_CALLBACK(on_create_view), this);
    g_signal_connect(m_view, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(m_view, "close", G_CALLBACK(on_view_close), this);
    g_signal_connect(m_view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    g_signal_connect(m_view, "notify::is-web-process-responsive", G_CALLBACK(on_responsive_changed), this);

    const auto& wc = m_config.windows.front();
    use_window_icon(m_assets);
    m_window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(m_window, wc.title.c_str());
    gtk_window_set_default_size(m_window, static_cast<int>(wc.width), static_cast<int>(wc.height));
    gtk_window_set_resizable(m_window, wc.resizable);
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
    g_signal_connect(m_window, "delete-event", G_CALLBACK(on_window_delete), this);
    g_signal_connect(m_window, "destroy", G_CALLBACK(on_window_destroy), this);
    g_signal_connect(m_window, "window-state-event", G_CALLBACK(on_window_state), this);

    m_events.attach([this](const std::string& js) {
        if (m_view)
            webkit_web_view_evaluate_javascript(m_view, js.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    });

    for (auto& service : m_services)
        service->on_window_created(m_window);
    gtk_widget_show_all(GTK_WIDGET(m_window));
    load_start_page();
}

void Application::load_start_page() {
    if (!m_view)
        return;
    const std::string start = std::string(config::OWN_ORIGIN) + "/" + m_config.windows.front().url;
    webkit_web_view_load_uri(m_view, start.c_str());
}

void Application::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* self = static_cast<Application*>(data);
    const bool hung = self->m_ending_hung && reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API;
    const Termination why = hung ? Termination{"the web process stopped answering", "o processo da página parou de responder"}
                                 : termination_reason(reason);
    self->m_ending_hung = false;
    self->m_hang_watch.reset();
    self->watch_hang_until(std::nullopt);
    std::fprintf(stderr, "corvane: %s; reloading the page\n", why.log);
    // The page's calls in flight died with it; the new page starts afresh,
    // and so does whatever the dead one left open, even when no reload follows.
    self->end_page();
    const auto now = std::chrono::steady_clock::now();
    const bool repeated = self->m_last_crash && now - *self->m_last_crash < CRASH_REPEAT_WINDOW;
    self->m_last_crash = now;
    if (!repeated) {
        self->load_start_page();
        return;
    }
    if (self->m_crash_dialog || !self->m_window)
        return;
    GtkWidget* dialog = gtk_message_dialog_new(self->m_window, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_ERROR,
                                               GTK_BUTTONS_NONE, "A interface do programa parou de funcionar.");
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "Motivo: %s.", why.user);
    gtk_window_set_title(GTK_WINDOW(dialog), "Corvane Player — erro");
    gtk_dialog_add_button(GTK_DIALOG(dialog), "Recarregar", RELOAD_RESPONSE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), RELOAD_RESPONSE);
    g_signal_connect(dialog, "response", G_CALLBACK(on_crash_dialog_response), self);
    self->m_crash_dialog = dialog;
    gtk_widget_show_all(dialog);
}

void Application::on_responsive_changed(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<Application*>(data);
    if (!self->m_view)
        return;
    const bool responsive = webkit_web_view_get_is_web_process_responsive(self->m_view);
    self->watch_hang_until(self->m_hang_watch.report(responsive, HangWatch::Clock::now()));
}

void Application::watch_hang_until(std::optional<HangWatch::Clock::time_point> deadline) {
    if (m_hang_timer) {
        g_source_remove(m_hang_timer);
        m_hang_timer = 0;
    }
    if (!deadline)
        return;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - HangWatch::Clock::now());
    m_hang_timer = g_timeout_add(static_cast<guint>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)),
                                 on_hang_timer, this);
}

gboolean Application::on_hang_timer(gpointer data) {
    auto* self = static_cast<Application*>(data);
    self->m_hang_timer = 0;
    const auto now = HangWatch::Clock::now();
    if (!self->m_hang_watch.due(now)) {
        // Early by the clock's grain: look again at the deadline.
        self->watch_hang_until(self->m_hang_watch.deadline());
        return G_SOURCE_REMOVE;
    }
    if (!self->m_view)
        return G_SOURCE_REMOVE;
    std::fprintf(stderr, "corvane: the web process has not answered for %lld s; ending it\n",
                 static_cast<long long>(WEB_PROCESS_HANG_LIMIT.count()));
    self->m_ending_hung = true;
    self->m_hang_watch.reset();
    webkit_web_view_terminate_web_process(self->m_view);
    return G_SOURCE_REMOVE;
}

void Application::end_page() {
    const auto gone = m_page++;
    m_held_answers.clear();
    for (auto& service : m_services)
        service->on_page_ended(gone);
}

void Application::on_crash_dialog_response(GtkDialog* dialog, gint response, gpointer data) {
    auto* self = static_cast<Application*>(data);
    self->m_crash_dialog = nullptr;
    gtk_widget_destroy(GTK_WIDGET(dialog));
    // Closing the message without reloading leaves the window as it is; the
    // window's own close button still ends the program.
    if (response == RELOAD_RESPONSE)
        self->load_start_page();
}

void Application::on_uri_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<Application*>(data);
    const char* uri_text = webkit_uri_scheme_request_get_uri(request);
    const std::string_view uri = uri_text ? uri_text : "";
    AssetResponse response;
    if (is_byte_call(uri)) {
        SoupMessageHeaders* sent = webkit_uri_scheme_request_get_http_headers(request);
        const char* method = webkit_uri_scheme_request_get_http_method(request);
        ByteCall call{uri, method ? method : "", sent ? soup_message_headers_get_one(sent, TOKEN_HEADER) : nullptr,
                      webkit_uri_scheme_request_get_web_view(request) == self->m_view};
        response = answer_byte_call(call, self->m_token, [self](const std::string& name, const Json& args) {
            return self->call_bytes(name, args);
        });
    } else {
        response = serve_asset(uri, self->m_assets, &config::content_security_policy());
    }

    // The body is handed to WebKit as it is, without a copy.
    const auto size = response.body.size();
    auto body = std::make_unique<std::string>(std::move(response.body));
    const char* start = body->data();
    GBytesPtr bytes(g_bytes_new_with_free_func(start, size, free_string, body.release()));
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()), adopt);
    GObjectPtr<WebKitURISchemeResponse> reply(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)),
                                              adopt);
    webkit_uri_scheme_response_set_status(reply.get(), static_cast<guint>(response.status),
                                          reason_phrase(response.status));
    // The type goes into the header list, which the page's checks read (nosniff),
    // and to the setter, which decides how WebKit shows the document: without
    // it a page reloaded at an address with no extension ("app://localhost/")
    // came as application/octet-stream, and WebKit refused to show it.
    if (const auto* type = response.header("Content-Type"))
        webkit_uri_scheme_response_set_content_type(reply.get(), type->c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers)
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(reply.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, reply.get());
}

gboolean Application::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                        gpointer data) {
    auto* self = static_cast<Application*>(data);
    auto call_state = std::make_shared<PendingCall>();
    call_state->reply.reset(webkit_script_message_reply_ref(reply));
    call_state->context = GObjectPtr<JSCContext>(jsc_value_get_context(value), ref);

    // Answers the call once, on the main thread: with one JSON text that the
    // page parses once, or, for a large answer, with where the bridge takes it
    // in pieces.
    auto send = [self, alive = self->m_alive, page = self->m_page, call_state](bool ok, std::string text) {
        if (*alive && call_state->reply) {
            std::string envelope;
            if (ok && self->m_held_answers.goes_in_pieces(text.size())) {
                // Held only for the document that asked: a later one never takes it.
                if (page == self->m_page) {
                    if (const auto held = self->m_held_answers.hold(std::move(text)))
                        envelope = held_envelope(held->id, held->pieces);
                    else
                        envelope = answer_envelope(false, over_holdings_limit(self->m_held_answers.holdings_limit()));
                } else {
                    envelope = answer_envelope(false, ANSWER_NOT_HELD);
                }
            } else {
                envelope = answer_envelope(ok, std::move(text));
            }
            GObjectPtr<JSCValue> result(jsc_value_new_string(call_state->context.get(), envelope.c_str()), adopt);
            webkit_script_message_reply_return_value(call_state->reply.get(), result.get());
        }
        call_state->release();
    };

    // The bridge sends the call as one JSON text: read once, here.
    ScriptCall call;
    if (jsc_value_is_string(value)) {
        GCharPtr text(jsc_value_to_string(value));
        call = read_script_call(text ? std::string_view(text.get()) : std::string_view(), self->m_token);
    } else {
        call.refusal = CALL_REFUSED;
    }
    if (!call.refusal.empty()) {
        send(false, std::move(call.refusal));
        return TRUE;
    }
    if (call.held) {
        // The piece is read by JavaScriptCore in place, without a copy of ours.
        const bool held = self->m_held_answers.take_next(*call.held, [&](std::string_view piece) {
            GBytesPtr bytes(g_bytes_new_static(piece.data(), piece.size()));
            GObjectPtr<JSCValue> result(jsc_value_new_string_from_bytes(call_state->context.get(), bytes.get()), adopt);
            webkit_script_message_reply_return_value(call_state->reply.get(), result.get());
        });
        if (!held)
            webkit_script_message_reply_return_error_message(call_state->reply.get(), ANSWER_NOT_HELD);
        call_state->release();
        return TRUE;
    }

    // A call answered on the main thread goes back at once; others hop here once.
    Reply answer([send](bool ok, std::string text) {
        if (on_main_thread())
            send(ok, std::move(text));
        else
            post_to_main([send, ok, text = std::move(text)]() mutable { send(ok, std::move(text)); });
    });
    self->route_call(call.command, std::move(call.args), std::move(answer));
    return TRUE;
}

std::optional<std::string> Application::check_byte_call(std::string_view key) const {
    return m_capability_check ? m_capability_check(key, m_config.windows.front().label) : std::nullopt;
}

ByteOutcome Application::call_bytes(const std::string& name, const Json& args) {
    return call_for_bytes(
        name, args, [this](std::string_view key) { return check_byte_call(key); },
        [this](std::string_view service_name) { return service(service_name); });
}

FileOutcome Application::call_file(const std::string& name, const Json& args) {
    return call_for_file(
        name, args, [this](std::string_view key) { return check_byte_call(key); },
        [this](std::string_view service_name) { return service(service_name); });
}

gboolean Application::on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer data) {
    auto* self = static_cast<Application*>(data);
    if (g_strcmp0(webkit_user_message_get_name(message), PAGE_CALL_MESSAGE) != 0)
        return FALSE;
    const char* token = nullptr;
    const char* path = "";
    const char* args = "";
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)")))
        g_variant_get(parameters, "(&s&s&s)", &token, &path, &args);
    // Only the application page in our own view, never a page it navigated to.
    const char* uri = webkit_web_view_get_uri(view);
    const std::string own_prefix = std::string(config::OWN_ORIGIN) + "/";
    const bool own_page = view == self->m_view && uri && std::string_view(uri).rfind(own_prefix, 0) == 0;
    auto outcome = answer_page_call(
        {token, path, args, own_page}, self->m_token,
        [self](const std::string& name, const Json& call_args) { return self->call_file(name, call_args); });
    WebKitUserMessage* answer = nullptr;
    if (outcome.ok) {
        const auto size = outcome.file.size();
        FileDescriptor file = outcome.file.release();
        GObjectPtr<GUnixFDList> fds(g_unix_fd_list_new(), adopt);
        // An empty body has no file; the page makes an empty array itself.
        if (file && g_unix_fd_list_append(fds.get(), file.get(), nullptr) < 0) {
            answer = webkit_user_message_new(PAGE_CALL_FAILED, g_variant_new_string("out of memory"));
        } else {
            answer = webkit_user_message_new_with_fd_list(PAGE_CALL_MESSAGE, g_variant_new_uint64(size), fds.get());
        }
    } else {
        answer = webkit_user_message_new(PAGE_CALL_FAILED, g_variant_new_string(outcome.error.c_str()));
    }
    webkit_user_message_send_reply(message, answer);
    return TRUE;
}

void Application::route_call(const std::string& cmd, Json args, Reply reply) {
    constexpr std::string_view PREFIX = "plugin:";
    if (cmd.compare(0, PREFIX.size(), PREFIX) != 0) {
        if (!m_command_handler || !m_command_handler(cmd, args, reply))
            reply.reject("Command " + cmd + " not found");
        return;
    }
    const std::string window_label = m_config.windows.front().label;
    if (m_capability_check) {
        if (auto refusal = m_capability_check(cmd, window_label)) {
            reply.reject(*refusal);
            return;
        }
    }
    std::string rest = cmd.substr(PREFIX.size());
    auto bar = rest.find('|');
    std::string service_name = rest.substr(0, bar);
    std::string command = bar == std::string::npos ? std::string() : rest.substr(bar + 1);
    for (auto& service : m_services) {
        if (service->name() != service_name)
            continue;
        CallContext ctx{window_label, m_events, m_window, m_page};
        if (!service->handle(command, std::move(args), reply, ctx))
            reply.reject("Command " + command + " not found");
        return;
    }
    reply.reject("plugin " + service_name + " not found");
}

gboolean Application::on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    // A link with a target of its own; window.open arrives through on_create_view instead.
    hand_to_browser(
        view, webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

GtkWidget* Application::on_create_view(WebKitWebView* view, WebKitNavigationAction* action, gpointer) {
    hand_to_browser(view, action);
    return nullptr;
}

void Application::hand_to_browser(WebKitWebView* view, WebKitNavigationAction* action) {
    // The program has one window: a web address our own page opens goes to the default
    // browser instead, and every other request for a window is dropped.
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const char* top = webkit_web_view_get_uri(view);
    if (uri && top && is_own_document(top) && is_browser_address(uri))
        g_app_info_launch_default_for_uri_async(uri, nullptr, nullptr, nullptr, nullptr);
}

void Application::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<Application*>(data);
    // A new document starts without listeners.
    if (event == WEBKIT_LOAD_STARTED)
        self->m_events.forget_listeners();
    // The old document lives until the new one commits, and its calls come
    // over the same connection from the web process as this notice, so every
    // call before it is the old document's and every call after the new one's.
    if (event == WEBKIT_LOAD_COMMITTED)
        self->end_page();
}

void Application::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "corvane-player");
    webkit_application_info_set_version(info, 2, 0, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
}

WebKitWebView* Application::on_automation_create_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<Application*>(data)->m_view;
}

void Application::on_view_close(WebKitWebView*, gpointer data) {
    auto* self = static_cast<Application*>(data);
    if (self->m_window) {
        on_window_delete(nullptr, nullptr, self);
        gtk_widget_destroy(GTK_WIDGET(self->m_window));
    }
}

gboolean Application::on_stop_signal(gpointer data) {
    // Once the window is gone the close runs already; another signal changes nothing.
    on_view_close(nullptr, data);
    return G_SOURCE_CONTINUE;
}

gboolean Application::on_window_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<Application*>(data);
    for (auto& service : self->m_services)
        service->on_window_closing(self->m_window);
    return FALSE;
}

void Application::on_window_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<Application*>(data);
    self->m_window = nullptr;
    self->m_view = nullptr;
    self->m_crash_dialog = nullptr; // destroyed with its parent
    self->m_events.detach();
    gtk_main_quit();
}

gboolean Application::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* self = static_cast<Application*>(data);
    if (event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN) {
        self->m_fullscreen_reported = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
        if (self->m_fullscreen_requested == self->m_fullscreen_reported)
            self->m_fullscreen_requested.reset();
    }
    return FALSE;
}

} // namespace corvane::shell
