#include "config/capabilities.hpp"

#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

using namespace corvane::config;

namespace {

const CallOrigin LOCAL{CallOrigin::Kind::Local, {}};

// Keeps the order of the grants; nullopt stands for a grant without a scope.
std::vector<std::optional<std::uint64_t>> scope_refs(const CapabilityTable::Grants& grants) {
    std::vector<std::optional<std::uint64_t>> out;
    for (const auto& g : grants)
        out.push_back(g.scope_ref);
    return out;
}

TEST(CapabilityTable, HoldsTheGrantsOfTheMainWindow) {
    const auto table = build_capability_table();
    // The per-service counts below add up to the same 144, so adding or dropping a grant key means
    // changing both places.
    ASSERT_EQ(table.allowed().size(), 144u);
    std::map<std::string, int> per_service;
    for (const auto& [key, grants] : table.allowed()) {
        SCOPED_TRACE(key);
        auto name = split_plugin_name(key);
        ASSERT_TRUE(name);
        ++per_service[name->service];
        ASSERT_FALSE(grants.empty());
        for (const auto& g : grants) {
            // An assertion that stops the test, because the next line reads element 0.
            ASSERT_EQ(g.window_patterns.size(), 1u);
            EXPECT_EQ(g.window_patterns[0].text(), "main");
            EXPECT_TRUE(g.webview_patterns.empty());
            EXPECT_EQ(g.context.kind, GrantContext::Kind::Local);
        }
    }
    // Compares whole maps, so a service that is new or missing fails as well as a wrong count.
    EXPECT_EQ(per_service, (std::map<std::string, int>{{"app", 3},
                                                       {"dialog", 5},
                                                       {"event", 4},
                                                       {"fs", 26},
                                                       {"http", 4},
                                                       {"image", 5},
                                                       {"menu", 22},
                                                       {"os", 7},
                                                       {"path", 8},
                                                       {"process", 2},
                                                       {"resources", 1},
                                                       {"shell", 1},
                                                       {"sql", 5},
                                                       {"tray", 11},
                                                       {"updater", 5},
                                                       {"webview", 6},
                                                       {"window", 26},
                                                       {"window-state", 3}}));

    using Refs = std::vector<std::optional<std::uint64_t>>;
    // The only five keys with a scope. Each http key has two grants, the scoped one first and then
    // one without a scope, and that order is part of the check.
    const std::map<std::string, Refs> scoped = {
        {"plugin:shell|execute", {1}},
        {"plugin:http|fetch", {2, std::nullopt}},
        {"plugin:http|fetch_cancel", {3, std::nullopt}},
        {"plugin:http|fetch_read_body", {4, std::nullopt}},
        {"plugin:http|fetch_send", {5, std::nullopt}},
    };
    for (const auto& [key, grants] : table.allowed()) {
        SCOPED_TRACE(key);
        auto it = scoped.find(key);
        // A key outside `scoped` must have exactly one grant, without a scope: Refs{std::nullopt}
        // is a list with one empty element, not an empty list.
        EXPECT_EQ(scope_refs(grants), it == scoped.end() ? Refs{std::nullopt} : it->second);
    }
    // The grants that admitted a call come with it, scopes included.
    auto fetch = check_access(table, "plugin:http|fetch", "main", "main", LOCAL);
    // No refusal means the call was admitted.
    EXPECT_FALSE(fetch.refusal);
    EXPECT_EQ(scope_refs(fetch.grants), (Refs{2, std::nullopt}));
}

// Registered services and their commands, as the shell would answer.
ServiceLookup lookup(std::string_view service, std::string_view command) {
    // std::less<> lets find take the string_view as it is. tray and window are absent and fs has
    // no scope commands, which is how the cases below reach the two "not found" texts.
    static const std::map<std::string, std::set<std::string>, std::less<>> services = {
        {"sql", {"load", "execute", "select", "close"}},
        {"event", {"listen", "unlisten", "emit"}},
        {"fs", {"read_text_file", "write_file", "remove"}},
        {"shell", {"execute", "open", "spawn"}},
        {"http", {"fetch", "fetch_send"}},
    };
    auto it = services.find(service);
    if (it == services.end())
        return ServiceLookup::NoService;
    // This inner set has the default comparison, so the command must be turned into a std::string
    // first.
    return it->second.count(std::string(command)) ? ServiceLookup::Found : ServiceLookup::NoCommand;
}

TEST(CapabilityTable, RoutesEveryCallName) {
    const auto table = build_capability_table();
    struct Case {
        std::string name;
        std::string window;
        CallOrigin origin;
        RouteDecision::Kind kind;
        std::string expected; // refusal text, or "service|command"
    };
    using K = RouteDecision::Kind;
    const CallOrigin remote{CallOrigin::Kind::Remote, "https://example.com/"};
    // The refusal texts show the order of the checks. "shell|spawn" is known to `lookup` and still
    // gets the ACL text, so the table is asked first. "tray|new" passes the table and fails at the
    // service, and "fs|scope-app-index" passes both and fails at the command.
    const Case cases[] = {
        {"plugin:sql|load", "main", LOCAL, K::Service, "sql|load"},
        {"plugin:event|listen", "main", LOCAL, K::Service, "event|listen"},
        {"plugin:shell|execute", "main", LOCAL, K::Service, "shell|execute"},
        // Offered by the services, never granted.
        {"plugin:shell|spawn", "main", LOCAL, K::Refused, "Command plugin:shell|spawn not allowed by ACL"},
        {"plugin:shell|kill", "main", LOCAL, K::Refused, "Command plugin:shell|kill not allowed by ACL"},
        {"plugin:shell|stdin_write", "main", LOCAL, K::Refused, "Command plugin:shell|stdin_write not allowed by ACL"},
        {"plugin:shell|open", "main", LOCAL, K::Refused, "Command plugin:shell|open not allowed by ACL"},
        {"plugin:fs|size", "main", LOCAL, K::Refused, "Command plugin:fs|size not allowed by ACL"},
        {"plugin:os|hostname", "main", LOCAL, K::Refused, "Command plugin:os|hostname not allowed by ACL"},
        // Keys match byte for byte.
        {"plugin:sql|Load", "main", LOCAL, K::Refused, "Command plugin:sql|Load not allowed by ACL"},
        {"plugin:window_state|filename", "main", LOCAL, K::Refused,
         "Command plugin:window_state|filename not allowed by ACL"},
        {"plugin:fs|read-text-file", "main", LOCAL, K::Refused, "Command plugin:fs|read-text-file not allowed by ACL"},
        {"plugin:sql|load ", "main", LOCAL, K::Refused, "Command plugin:sql|load  not allowed by ACL"},
        {"plugin:sql", "main", LOCAL, K::Refused, "Command plugin:sql not allowed by ACL"},
        // Only "main", only pages the host served.
        {"plugin:sql|load", "other", LOCAL, K::Refused, "Command plugin:sql|load not allowed by ACL"},
        {"plugin:sql|load", "main", remote, K::Refused, "Command plugin:sql|load not allowed by ACL"},
        // Admitted, but nobody answers.
        {"plugin:tray|new", "main", LOCAL, K::Refused, "plugin tray not found"},
        {"plugin:window|set_fullscreen", "main", LOCAL, K::Refused, "plugin window not found"},
        {"plugin:fs|scope-app-index", "main", LOCAL, K::Refused, "Command scope-app-index not found"},
        {"plugin:fs|scope-app-recursive", "main", LOCAL, K::Refused, "Command scope-app-recursive not found"},
        // The program's own commands are not examined.
        {"set_fullscreen", "other", remote, K::Dispatcher, ""},
        {"mpv_play", "main", LOCAL, K::Dispatcher, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " from " + c.window);
        // Only the window label and the origin vary; the webview label is "main" throughout.
        auto d = route_call(table, c.name, c.window, "main", c.origin, lookup);
        EXPECT_EQ(d.kind, c.kind);
        // For Dispatcher the kind is the whole answer, so `expected` is not looked at.
        if (c.kind == K::Refused) {
            EXPECT_EQ(d.refusal, c.expected);
        } else if (c.kind == K::Service) {
            EXPECT_EQ(d.service + "|" + d.command, c.expected);
        }
    }
}

TEST(CapabilityTable, TellsOwnPagesFromOthers) {
    const std::pair<const char*, CallOrigin::Kind> cases[] = {
        {"app://localhost/index.html", CallOrigin::Kind::Local},
        {"app://localhost", CallOrigin::Kind::Local},
        {"app://localhost.evil/index.html", CallOrigin::Kind::Remote},
        {"app://localhostx/", CallOrigin::Kind::Remote},
        {"https://example.com/", CallOrigin::Kind::Remote},
        {"", CallOrigin::Kind::Remote},
    };
    for (const auto& [url, kind] : cases) {
        SCOPED_TRACE(url);
        EXPECT_EQ(origin_of(url, "app://localhost").kind, kind);
    }
}

TEST(CapabilityTable, GlobPatternsMatchWholeLabels) {
    // `*` stands for any run of characters, even none, and `?` for exactly one. In "m?in" against
    // "min" the `?` takes the "i", and the pattern's own "i" then meets "n", so it fails.
    // "a-views" fails because the pattern must reach the end of the label. Case counts.
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"main", "main", true},
        {"main", "main2", false},
        {"main", "Main", false},
        {"ma*", "main", true},
        {"*", "", true},
        {"m?in", "main", true},
        {"m?in", "min", false},
        {"*-view", "a-view", true},
        {"*-view", "a-views", false},
    };
    for (const auto& [pattern, label, matches] : cases) {
        SCOPED_TRACE(std::string(pattern) + " ~ " + label);
        EXPECT_EQ(GlobPattern(pattern).matches(label), matches);
    }
}

} // namespace
