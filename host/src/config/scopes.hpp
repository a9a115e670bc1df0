// The command scopes and global scopes: what shell, HTTP and file commands may act on.
#pragma once

#include "config/path_glob.hpp"
#include "core/json.hpp"
#include "url_pattern/url_pattern.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::config {

struct ScopeLists {
    std::vector<Json> allow;
    std::vector<Json> deny;
};

inline constexpr std::uint64_t SHELL_EXECUTE_SCOPE = 1;
inline constexpr std::uint64_t HTTP_FETCH_SCOPE = 2;
inline constexpr std::uint64_t HTTP_FETCH_CANCEL_SCOPE = 3;
inline constexpr std::uint64_t HTTP_FETCH_READ_BODY_SCOPE = 4;
inline constexpr std::uint64_t HTTP_FETCH_SEND_SCOPE = 5;

// The name under which the page asks for the package installer.
inline constexpr const char* PACKAGE_INSTALL_NAME = "apt-install";
inline constexpr const char* PACKAGE_INSTALL_CMD = "/usr/bin/pkexec";

class ScopeStore {
public:
    std::map<std::uint64_t, ScopeLists> command_scopes;
    std::map<std::string, ScopeLists, std::less<>> global_scopes;

    // The allow and deny lists of the scopes named, concatenated in order;
    // unknown numbers add nothing.
    ScopeLists command_scope(const std::vector<std::uint64_t>& refs) const;
    // Two empty lists for a service without a global scope.
    ScopeLists global_scope(std::string_view service) const;
};

// The program's scopes; built once, read-only afterwards.
ScopeStore build_scope_store();
const ScopeStore& scope_store();

// ---- HTTP entries

// An entry's URL pattern, with a missing or empty search or hash and a
// missing, empty or "/" pathname widened to "*". Throws with the text
// "`{}` is not a valid URL pattern: {}".
url::UrlPattern scope_url_pattern(const Json& entry);

// The URL entries of a command scope and a global scope, compiled once.
class UrlScope {
public:
    UrlScope(const ScopeLists& command, const ScopeLists& global);
    // Deny wins; otherwise any allow entry admits. Throws the text above when
    // an entry that has to be consulted does not parse.
    bool admits(const url::UrlParts& url) const;

private:
    struct Entry {
        std::optional<url::UrlPattern> pattern;
        std::string error;
        bool test(const url::UrlParts& url) const;
    };
    std::vector<Entry> m_allow;
    std::vector<Entry> m_deny;
};

// The same check without keeping the compiled entries.
bool url_allowed(const ScopeLists& command, const ScopeLists& global, const url::UrlParts& url);

// ---- file entries

// The file scope of a service, with its entries resolved against the folders.
class PathScope {
public:
    PathScope(const ScopeLists& lists, const BaseDirs& dirs);
    // Deny wins; otherwise any allow entry admits.
    bool admits(std::string_view path) const;

private:
    std::vector<PathGlob> m_allow;
    std::vector<PathGlob> m_deny;
};

// ---- shell entries

struct ShellProgram {
    std::string cmd;
    std::vector<std::string> args;
};

// The caller's arguments: a list, one text, or none.
struct ShellArgs {
    enum class Kind { None, Single, List };
    Kind kind = Kind::None;
    std::vector<std::string> values;
};

// The program and arguments that an entry of the lists admits for the
// requested name, or nothing when no entry admits the call.
std::optional<ShellProgram> shell_program(const std::vector<Json>& entries, std::string_view name,
                                          const ShellArgs& args);

} // namespace corvane::config
