/*
 * Decides whether a window's call to a named command may go ahead and where it goes.
 * build_capability_table fills a table from command key to grants, origin_of classifies the
 * calling page, and route_call brings both together. It splits the name, has check_access pick the
 * grants that fit the caller, and only then asks the service directory whether the command exists.
 * The outcome is a decision holding either a destination or a refusal text.
 */
#include "config/capabilities.hpp"

#include <initializer_list>

namespace corvane::config {

namespace {

// Iterative "*"/"?" matching with one backtrack point: linear enough for labels.
bool glob_match(std::string_view pattern, std::string_view text) {
    // star is the position of the last '*' seen and resume the text position where its match
    // currently ends. With "ma*n" and "main", the '*' first takes nothing, 'n' fails against 'i',
    // so resume moves from 2 to 3 and 'n' then matches the last letter.
    std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (star != std::string_view::npos) {
            // On a mismatch the last '*' takes one more character and the rest of the pattern is
            // tried again from there.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // The text is used up, so what remains of the pattern may only be '*', which can match
    // nothing.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// An empty list matches no label, so a grant without window and webview patterns admits nobody.
bool any_matches(const std::vector<GlobPattern>& patterns, std::string_view label) {
    for (const auto& pattern : patterns)
        if (pattern.matches(label))
            return true;
    return false;
}

// Local and remote never mix: a local grant does not serve a remote page, and a remote grant needs
// a URL pattern that matches the page. A remote grant without a pattern matches nothing.
bool context_matches(const GrantContext& context, const CallOrigin& origin) {
    if (context.kind == GrantContext::Kind::Local)
        return origin.kind == CallOrigin::Kind::Local;
    return origin.kind == CallOrigin::Kind::Remote && context.url && context.url->matches(origin.url);
}

// Sets a window pattern only, so a webview qualifies through the label of its window, not its own.
CommandGrant main_window_grant(std::optional<std::uint64_t> scope_ref = std::nullopt) {
    CommandGrant grant;
    grant.scope_ref = scope_ref;
    grant.window_patterns.emplace_back("main");
    return grant;
}

// The lists refer to arrays that last only as long as the object they were initialized in. That
// holds for the namespace-level GRANTED, but a ServiceCommands copied out of a function's local
// would dangle.
struct ServiceCommands {
    const char* service;
    std::initializer_list<const char*> commands;
};

// Every key formed from this list carries one plain grant for "main".
const ServiceCommands GRANTED[] = {
    {"app", {"name", "appshell_version", "version"}},
    {"dialog", {"ask", "confirm", "message", "open", "save"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"fs",
     {"copy_file",
      "create",
      "exists",
      "fstat",
      "ftruncate",
      "lstat",
      "mkdir",
      "open",
      "read",
      "read_dir",
      "read_file",
      "read_text_file",
      "read_text_file_lines",
      "read_text_file_lines_next",
      "remove",
      "rename",
      "scope-app-index",
      "scope-app-recursive",
      "seek",
      "stat",
      "truncate",
      "unwatch",
      "watch",
      "write",
      "write_file",
      "write_text_file"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append",
      "create_default",
      "get",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "new",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"}},
    {"os", {"arch", "exe_extension", "family", "locale", "os_type", "platform", "version"}},
    {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
    {"process", {"exit", "restart"}},
    {"resources", {"close"}},
    {"sql", {"abandon", "close", "execute", "load", "select"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu", "set_show_menu_on_left_click",
      "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
    // verify_signature is the Linux installer's check of a downloaded package.
    {"updater", {"check", "download", "download_and_install", "install", "verify_signature"}},
    {"webview",
     {"create_webview_window", "get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_show",
      "webview_size"}},
    {"window",
     {"available_monitors",
      "current_monitor",
      "cursor_position",
      "get_all_windows",
      "inner_position",
      "inner_size",
      "internal_toggle_maximize",
      "is_closable",
      "is_decorated",
      "is_enabled",
      "is_focused",
      "is_fullscreen",
      "is_maximizable",
      "is_maximized",
      "is_minimizable",
      "is_minimized",
      "is_resizable",
      "is_visible",
      "monitor_from_point",
      "outer_position",
      "outer_size",
      "primary_monitor",
      "scale_factor",
      "set_fullscreen",
      "theme",
      "title"}},
    {"window-state", {"filename", "restore_state", "save_window_state"}},
};

} // namespace

// m_literal reads the member, as the parameter has been moved from by then; m_pattern must
// therefore be declared before it.
GlobPattern::GlobPattern(std::string pattern)
    : m_pattern(std::move(pattern)), m_literal(m_pattern.find_first_of("*?") == std::string::npos) {}

bool GlobPattern::matches(std::string_view text) const {
    return m_literal ? text == m_pattern : glob_match(m_pattern, text);
}

CallOrigin origin_of(std::string_view page_url, std::string_view own_origin) {
    const bool own = page_url.substr(0, own_origin.size()) == own_origin &&
                     (page_url.size() == own_origin.size() || page_url[own_origin.size()] == '/');
    // An empty own origin is a prefix of everything, so it must not make a page local.
    if (own && !own_origin.empty())
        return CallOrigin{CallOrigin::Kind::Local, {}};
    return CallOrigin{CallOrigin::Kind::Remote, std::string(page_url)};
}

// Storing a key again replaces its earlier grants instead of adding to them.
void CapabilityTable::allow(std::string key, Grants grants) { m_allowed[std::move(key)] = std::move(grants); }

void CapabilityTable::deny(std::string key, Grants grants) { m_denied[std::move(key)] = std::move(grants); }

std::optional<CapabilityTable::Grants> CapabilityTable::resolve_grants(std::string_view key,
                                                                       std::string_view window_label,
                                                                       std::string_view webview_label,
                                                                       const CallOrigin& origin) const {
    // A denied key refuses the call whatever grants are stored with it, and it wins over an
    // allowed entry for the same key.
    if (m_denied.find(key) != m_denied.end())
        return std::nullopt;
    auto it = m_allowed.find(key);
    if (it == m_allowed.end())
        return std::nullopt;
    Grants selected;
    for (const auto& grant : it->second) {
        if (!context_matches(grant.context, origin))
            continue;
        // Either label is enough. All fitting grants are collected, not just the first, so the
        // caller sees every scope that applies.
        if (any_matches(grant.webview_patterns, webview_label) || any_matches(grant.window_patterns, window_label))
            selected.push_back(grant);
    }
    // A returned list is therefore never empty, and callers need to test only the optional.
    if (selected.empty())
        return std::nullopt;
    return selected;
}

CapabilityTable build_capability_table() {
    CapabilityTable table;
    for (const auto& [service, commands] : GRANTED)
        for (const char* command : commands)
            table.allow(std::string("plugin:") + service + "|" + command, {main_window_grant()});

    // The programs the shell may run and the addresses HTTP may reach are
    // bounded by these scopes.
    table.allow("plugin:shell|execute", {main_window_grant(1)});
    const char* http_commands[] = {"fetch", "fetch_cancel", "fetch_read_body", "fetch_send"};
    // Scope numbers follow the order of the list: fetch gets 2, fetch_cancel 3, fetch_read_body 4
    // and fetch_send 5. Reordering or inserting a command shifts them, and 1 is already used by
    // the shell entry.
    std::uint64_t scope = 2;
    for (const char* command : http_commands)
        table.allow(std::string("plugin:http|") + command, {main_window_grant(scope++), main_window_grant()});
    return table;
}

// Splits at the first bar after the prefix: "fs|read" gives service "fs" and command "read", while
// "fs" alone gives an empty command. Without the prefix there is no result, which route_call takes
// as a name for the dispatcher.
std::optional<PluginName> split_plugin_name(std::string_view name) {
    if (name.substr(0, PLUGIN_PREFIX.size()) != PLUGIN_PREFIX)
        return std::nullopt;
    auto rest = name.substr(PLUGIN_PREFIX.size());
    auto bar = rest.find('|');
    if (bar == std::string_view::npos)
        return PluginName{std::string(rest), {}};
    return PluginName{std::string(rest.substr(0, bar)), std::string(rest.substr(bar + 1))};
}

AccessResult check_access(const CapabilityTable& table, std::string_view name, std::string_view window_label,
                          std::string_view webview_label, const CallOrigin& origin) {
    // The table is searched with the full name, prefix and bar included, just as the keys were
    // built.
    auto grants = table.resolve_grants(name, window_label, webview_label, origin);
    if (!grants)
        return AccessResult{"Command " + std::string(name) + " not allowed by ACL", {}};
    return AccessResult{std::nullopt, std::move(*grants)};
}

std::string command_not_found(std::string_view command) { return "Command " + std::string(command) + " not found"; }

RouteDecision route_call(const CapabilityTable& table, std::string_view name, std::string_view window_label,
                         std::string_view webview_label, const CallOrigin& origin, const ServiceDirectory& services) {
    RouteDecision decision;
    auto plugin = split_plugin_name(name);
    if (!plugin) {
        decision.kind = RouteDecision::Kind::Dispatcher;
        return decision;
    }
    // Access comes before the service lookup, so a caller without a grant gets the same refusal
    // whether or not the command exists.
    auto access = check_access(table, name, window_label, webview_label, origin);
    if (access.refusal) {
        decision.refusal = std::move(*access.refusal);
        return decision;
    }
    // With no directory set, every service counts as unknown.
    switch (services ? services(plugin->service, plugin->command) : ServiceLookup::NoService) {
    case ServiceLookup::NoService:
        decision.refusal = "plugin " + plugin->service + " not found";
        return decision;
    case ServiceLookup::NoCommand:
        decision.refusal = command_not_found(plugin->command);
        return decision;
    case ServiceLookup::Found:
        break;
    }
    decision.kind = RouteDecision::Kind::Service;
    // The parts are moved out only here, as the refusal texts above still need them.
    decision.service = std::move(plugin->service);
    decision.command = std::move(plugin->command);
    decision.grants = std::move(access.grants);
    return decision;
}

} // namespace corvane::config
