/*
 * Holds the limits for shell, HTTP and file commands and checks calls against them.
 * build_scope_store fills JSON entry lists, command scopes by number and global scopes by service
 * name, and scope_store keeps one copy for the program. UrlScope and PathScope compile such lists
 * up front and then answer admits: deny entries first, then allow entries, and refusal when
 * nothing matches. shell_program works differently: it picks an entry by name and assembles the
 * argument list from it.
 */
#include "config/scopes.hpp"

#include <algorithm>
#include <regex>
#include <stdexcept>

namespace corvane::config {

namespace {

// One absolute path of a .deb file; the shell service also checks that it is
// a regular file inside the downloads folder.
constexpr const char* DEB_PATH_VALIDATOR = R"(/(?:[^/\x00]+/)*[^/\x00]+\.deb)";

Json url_entries() {
    Json list = Json::array();
    for (const char* url : {"http://**", "https://**", "http://**:**", "https://*:**", "file://**", "file:///**"})
        list.push_back(Json{{"url", url}});
    return list;
}

std::vector<Json> as_vector(const Json& list) { return std::vector<Json>(list.begin(), list.end()); }

} // namespace

// A number given twice adds its entries twice, which does not change what the lists admit.
ScopeLists ScopeStore::command_scope(const std::vector<std::uint64_t>& refs) const {
    ScopeLists out;
    for (auto ref : refs) {
        auto it = command_scopes.find(ref);
        if (it == command_scopes.end())
            continue;
        out.allow.insert(out.allow.end(), it->second.allow.begin(), it->second.allow.end());
        out.deny.insert(out.deny.end(), it->second.deny.begin(), it->second.deny.end());
    }
    return out;
}

ScopeLists ScopeStore::global_scope(std::string_view service) const {
    auto it = global_scopes.find(service);
    return it == global_scopes.end() ? ScopeLists{} : it->second;
}

ScopeStore build_scope_store() {
    ScopeStore store;
    Json shell = Json::array();
    shell.push_back(Json{{"name", "mpv"}, {"cmd", "mpv"}, {"args", false}});
    // shell_program pairs items and caller values by index. The validator is item 3, so the
    // package path has to be the caller's fourth value; the three texts before it come from this
    // entry, whatever the caller sent in their place.
    shell.push_back(
        Json{{"name", PACKAGE_INSTALL_NAME},
             {"cmd", PACKAGE_INSTALL_CMD},
             {"args", Json::array({"/usr/bin/apt-get", "install", "-y", Json{{"validator", DEB_PATH_VALIDATOR}}})}});
    store.command_scopes[SHELL_EXECUTE_SCOPE] = ScopeLists{as_vector(shell), {}};
    for (auto n : {HTTP_FETCH_SCOPE, HTTP_FETCH_CANCEL_SCOPE, HTTP_FETCH_READ_BODY_SCOPE, HTTP_FETCH_SEND_SCOPE})
        store.command_scopes[n] = ScopeLists{as_vector(url_entries()), {}};

    // The page reads and writes files only in the app's own folder and the
    // downloads folder; files the user picks in a dialog are admitted by the
    // file service on top of these.
    const Json fs = Json::array({Json{{"path", "$DOWNLOAD/**"}}, "$APPDATA/**"});
    store.global_scopes["fs"] = ScopeLists{as_vector(fs), {}};
    return store;
}

// Built on the first call; the language makes that initialisation happen once even when several
// threads arrive together.
const ScopeStore& scope_store() {
    static const ScopeStore store = build_scope_store();
    return store;
}

url::UrlPattern scope_url_pattern(const Json& entry) {
    const Json& value = entry.is_object() && entry.contains("url") ? entry["url"] : entry;
    const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
    try {
        // Thrown inside the try so that a non-text entry gets the same message as a bad pattern,
        // with its JSON dump in the place of the text.
        if (!value.is_string())
            throw url::UrlPatternError("not a text");
        auto init = url::UrlPattern::parse_constructor_string(text);
        auto& c = init.components;
        for (auto index : {url::UrlPattern::SEARCH, url::UrlPattern::HASH})
            if (!c[index] || c[index]->empty())
                c[index] = "*";
        if (!c[url::UrlPattern::PATHNAME] || c[url::UrlPattern::PATHNAME]->empty() ||
            *c[url::UrlPattern::PATHNAME] == "/")
            c[url::UrlPattern::PATHNAME] = "*";
        return url::UrlPattern::compile(init);
    } catch (const url::UrlPatternError& e) {
        throw std::runtime_error("`" + text + "` is not a valid URL pattern: " + e.what());
    }
}

// A bad entry does not stop construction. Its message is stored without a pattern and thrown by
// Entry::test when a check reaches it.
UrlScope::UrlScope(const ScopeLists& command, const ScopeLists& global) {
    auto compile = [](const Json& entry) {
        Entry e;
        try {
            e.pattern = scope_url_pattern(entry);
        } catch (const std::exception& error) {
            e.error = error.what();
        }
        return e;
    };
    for (const auto* lists : {&command, &global}) {
        for (const auto& entry : lists->deny)
            m_deny.push_back(compile(entry));
        for (const auto& entry : lists->allow)
            m_allow.push_back(compile(entry));
    }
}

bool UrlScope::Entry::test(const url::UrlParts& url) const {
    if (!pattern)
        throw std::runtime_error(error);
    return pattern->test(url);
}

// The order decides whether a bad entry is noticed. A deny entry that failed to compile throws
// unless an earlier deny already matched, so it is not silently passed over; a bad allow entry
// behind a matching one is never reached.
bool UrlScope::admits(const url::UrlParts& url) const {
    for (const auto& entry : m_deny)
        if (entry.test(url))
            return false;
    for (const auto& entry : m_allow)
        if (entry.test(url))
            return true;
    return false;
}

bool url_allowed(const ScopeLists& command, const ScopeLists& global, const url::UrlParts& url) {
    return UrlScope(command, global).admits(url);
}

namespace {

// Returns an empty text for an entry of another shape, which PathScope takes as the sign to skip
// it.
std::string path_text(const Json& entry) {
    if (entry.is_string())
        return entry.get<std::string>();
    if (entry.is_object() && entry.contains("path") && entry["path"].is_string())
        return entry["path"].get<std::string>();
    return {};
}

// The folder a pattern starts from: its parts before the first wildcard.
std::filesystem::path fixed_prefix(const std::string& pattern) {
    std::filesystem::path prefix;
    for (const auto& part : std::filesystem::path(pattern)) {
        if (part.string().find_first_of("*?[") != std::string::npos)
            break;
        prefix /= part;
    }
    return prefix;
}

} // namespace

PathScope::PathScope(const ScopeLists& lists, const BaseDirs& dirs) {
    for (const auto& entry : lists.allow) {
        auto text = path_text(entry);
        if (text.empty())
            continue;
        std::string pattern = resolve_scope_path(text, dirs);
        // A folder variable that stands for home (or "/") would open every
        // file of the user: such an entry admits nothing.
        if (is_home_or_above(fixed_prefix(pattern), dirs.home))
            continue;
        m_allow.emplace_back(std::move(pattern));
    }
    // Deny entries skip the home check, since a broad one can only narrow what is admitted.
    for (const auto& entry : lists.deny)
        if (auto text = path_text(entry); !text.empty())
            m_deny.emplace_back(resolve_scope_path(text, dirs));
}

// The path is compared as text and no links are followed here. With an empty allow list nothing is
// admitted.
bool PathScope::admits(std::string_view path) const {
    for (const auto& glob : m_deny)
        if (glob.matches(path))
            return false;
    for (const auto& glob : m_allow)
        if (glob.matches(path))
            return true;
    return false;
}

// The first entry with the requested name decides the call, for or against; later entries of the
// same name are not tried.
std::optional<ShellProgram> shell_program(const std::vector<Json>& entries, std::string_view name,
                                          const ShellArgs& args) {
    for (const auto& entry : entries) {
        if (!entry.is_object() || !entry.contains("name") || entry["name"] != name)
            continue;
        if (entry.value("sidecar", false))
            return std::nullopt;
        ShellProgram program{entry.value("cmd", std::string()), {}};
        // A missing "args" counts as false, and false becomes an empty item list below. true hands
        // the caller's values through unchecked.
        const Json spec = entry.contains("args") ? entry["args"] : Json(false);
        if (spec.is_boolean() && spec.get<bool>()) {
            program.args = args.values;
            return program;
        }
        const Json items = spec.is_array() ? spec : Json::array();
        const bool all_fixed =
            std::all_of(items.begin(), items.end(), [](const Json& item) { return item.is_string(); });
        // No arguments, or one empty text, is enough only for an entry made of fixed texts, which
        // are then filled in from the entry. An empty item list passes too, so "mpv" can be
        // started this way.
        if (args.kind == ShellArgs::Kind::None ||
            (args.kind == ShellArgs::Kind::Single && args.values.size() == 1 && args.values[0].empty())) {
            if (!all_fixed)
                return std::nullopt;
            for (const auto& item : items)
                program.args.push_back(item.get<std::string>());
            return program;
        }
        // One non-empty text is refused rather than split into words.
        if (args.kind == ShellArgs::Kind::Single)
            return std::nullopt;
        // The result has one argument per item. Fixed items use up an index too, so the value at
        // that position is replaced by the entry's own text, and values past the last item are not
        // used.
        for (std::size_t i = 0; i < items.size(); ++i) {
            const auto& item = items[i];
            if (item.is_string()) {
                program.args.push_back(item.get<std::string>());
                continue;
            }
            if (!item.is_object() || !item.contains("validator") || i >= args.values.size())
                return std::nullopt;
            std::string pattern = item["validator"].get<std::string>();
            // regex_search accepts a match anywhere in the value, so the anchors are what bind the
            // validator to its start and end. An entry with "raw" set is used as written.
            if (!item.value("raw", false))
                pattern = "^" + pattern + "$";
            // Polynomial matching: a long argument must not exhaust the stack.
            const std::regex validator(pattern, std::regex::ECMAScript | std::regex_constants::__polynomial);
            if (!std::regex_search(args.values[i], validator))
                return std::nullopt;
            // The value stays a single argument, so spaces in it do not create further ones.
            program.args.push_back(args.values[i]);
        }
        return program;
    }
    return std::nullopt;
}

} // namespace corvane::config
