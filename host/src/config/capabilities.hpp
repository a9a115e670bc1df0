// Which host-service commands the page may call: the compiled-in capability grants.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::config {

// A label pattern: "*" any run of characters, "?" one character, anything
// else itself. Compiled once when the table is built.
class GlobPattern {
public:
    explicit GlobPattern(std::string pattern);
    bool matches(std::string_view text) const;
    const std::string& text() const { return m_pattern; }

private:
    std::string m_pattern;
    bool m_literal;
};

struct GrantContext {
    enum class Kind { Local, Remote };
    Kind kind = Kind::Local;
    // Remote grants only: which page addresses they accept.
    std::optional<GlobPattern> url;
};

struct CommandGrant {
    std::optional<std::uint64_t> scope_ref;
    std::vector<GlobPattern> window_patterns;
    std::vector<GlobPattern> webview_patterns;
    GrantContext context;
};

struct CallOrigin {
    enum class Kind { Local, Remote };
    Kind kind = Kind::Local;
    // The page address, for a remote origin.
    std::string url;
};

// Local when the page was served by the host itself (its address is the own
// origin or lies below it); remote otherwise.
CallOrigin origin_of(std::string_view page_url, std::string_view own_origin);

class CapabilityTable {
public:
    using Grants = std::vector<CommandGrant>;

    // A second insertion of a key replaces its grants.
    void allow(std::string key, Grants grants);
    void deny(std::string key, Grants grants);

    // The grants of key that fit the caller, in table order; nothing when the
    // key is unknown, denied, or no grant fits.
    std::optional<Grants> resolve_grants(std::string_view key, std::string_view window_label,
                                         std::string_view webview_label, const CallOrigin& origin) const;

    const std::map<std::string, Grants, std::less<>>& allowed() const { return m_allowed; }

private:
    std::map<std::string, Grants, std::less<>> m_allowed;
    std::map<std::string, Grants, std::less<>> m_denied;
};

// The program's table: 142 keys for window "main" and local pages.
CapabilityTable build_capability_table();

inline constexpr std::string_view PLUGIN_PREFIX = "plugin:";

// "plugin:" + service + "|" + command; without "|" the command is empty.
struct PluginName {
    std::string service;
    std::string command;
};
std::optional<PluginName> split_plugin_name(std::string_view name);

struct AccessResult {
    // Set when the call is refused ("Command {} not allowed by ACL").
    std::optional<std::string> refusal;
    CapabilityTable::Grants grants;
};

// The check made before any argument is read. Only for "plugin:" names.
AccessResult check_access(const CapabilityTable& table, std::string_view name, std::string_view window_label,
                          std::string_view webview_label, const CallOrigin& origin);

// Whether a service of this name is registered, and whether it has the command.
enum class ServiceLookup { NoService, NoCommand, Found };
using ServiceDirectory = std::function<ServiceLookup(std::string_view service, std::string_view command)>;

struct RouteDecision {
    enum class Kind { Refused, Service, Dispatcher };
    Kind kind = Kind::Refused;
    // Kind::Refused: the text the call is rejected with.
    std::string refusal;
    // Kind::Service: where the call goes, with the grants that admitted it.
    std::string service;
    std::string command;
    CapabilityTable::Grants grants;
};

// The whole routing decision for one call name: names without "plugin:" go
// to the command dispatcher unexamined; plugin names are checked against the
// table, then looked up among the services.
RouteDecision route_call(const CapabilityTable& table, std::string_view name, std::string_view window_label,
                         std::string_view webview_label, const CallOrigin& origin, const ServiceDirectory& services);

// The refusal when an admitted service does not know the command.
std::string command_not_found(std::string_view command);

} // namespace corvane::config
