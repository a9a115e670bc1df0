// The compiled-in scopes and how each kind of entry decides a call.
#include "config/scopes.hpp"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::config;
using namespace corvane::url;

namespace {

// The order matters as much as the text: the store test compares entry i of scopes 2 to 5 with
// element i of this array.
const char* URL_ENTRIES[] = {"http://**", "https://**", "http://**:**", "https://*:**", "file://**", "file:///**"};

// The values are positional. The path tests expect $DATA, $APPDATA, $DOWNLOAD and $RESOURCE to
// resolve to the first four in this order, so swapping two strings here breaks them.
BaseDirs dirs() {
    return BaseDirs{"/home/u/.local/share", "/home/u/.local/share/com.halbryn.dev", "/home/u/Downloads", "/opt/corvane",
                    "/home/u"};
}

} // namespace

TEST(ScopeStore, HoldsFiveCommandScopesAndTheFileScope) {
    const auto& store = scope_store();
    // The size is asserted before the at() calls below, which throw for a key that is not in the
    // map.
    ASSERT_EQ(store.command_scopes.size(), 5u);
    const auto& shell = store.command_scopes.at(SHELL_EXECUTE_SCOPE).allow;
    ASSERT_EQ(shell.size(), 2u);
    // Comparing the dumped text pins the key order too. "name", "cmd", "args" is not alphabetical,
    // so this holds only while Json keeps keys in insertion order.
    EXPECT_EQ(shell[0].dump(), R"({"name":"mpv","cmd":"mpv","args":false})");
    EXPECT_EQ(shell[1]["name"], "apt-install");
    EXPECT_EQ(shell[1]["cmd"], "/usr/bin/pkexec");
    EXPECT_EQ(shell[1]["args"][0], "/usr/bin/apt-get");
    EXPECT_EQ(shell[1]["args"][1], "install");
    EXPECT_EQ(shell[1]["args"][2], "-y");
    // Items 0 to 2 are fixed strings, while item 3 is an object with a validator, which the
    // caller's fourth argument has to satisfy.
    EXPECT_TRUE(shell[1]["args"][3].contains("validator"));
    for (std::uint64_t n = 2; n <= 5; ++n) {
        const auto& allow = store.command_scopes.at(n).allow;
        // This must stop the test on a mismatch, because the loop below indexes six entries
        // unchecked.
        ASSERT_EQ(allow.size(), 6u) << n;
        for (std::size_t i = 0; i < 6; ++i)
            EXPECT_EQ(allow[i], (Json{{"url", URL_ENTRIES[i]}})) << n << " " << i;
    }
    for (const auto& [n, lists] : store.command_scopes)
        EXPECT_TRUE(lists.deny.empty()) << n;

    const auto fs = store.global_scope("fs");
    // The two entries are written differently on purpose of the format: an object with a "path"
    // key and a bare string are both accepted, and PathScope has to read either.
    EXPECT_EQ(fs.allow, (std::vector<Json>{Json{{"path", "$DOWNLOAD/**"}}, "$APPDATA/**"}));
    EXPECT_TRUE(fs.deny.empty());
    // With no global entries for http, the URL tests below are decided by the command scope's
    // lists alone.
    EXPECT_TRUE(store.global_scope("http").allow.empty());
    EXPECT_TRUE(store.global_scope("shell").allow.empty());
}

TEST(ScopeStore, CommandScopeConcatenatesTheNamedScopesInOrder) {
    const auto& store = scope_store();
    EXPECT_EQ(store.command_scope({HTTP_FETCH_SCOPE}).allow.size(), 6u);
    // The lists are joined without removing duplicates: both scopes hold the same six entries, and
    // 6 + 6 gives 12.
    EXPECT_EQ(store.command_scope({HTTP_FETCH_SCOPE, HTTP_FETCH_SEND_SCOPE}).allow.size(), 12u);
    // An unknown scope number such as 99 adds nothing and raises no error, so the two shell
    // entries remain.
    EXPECT_EQ(store.command_scope({SHELL_EXECUTE_SCOPE, 99}).allow.size(), 2u);
    EXPECT_TRUE(store.command_scope({}).allow.empty());
}

TEST(UrlScope, AdmitsHttpAndHttpsOnAnyHostPortAndPath) {
    const auto& store = scope_store();
    const auto scope = store.command_scope({HTTP_FETCH_SCOPE});
    const auto global = store.global_scope("http");
    struct Case {
        const char* url;
        bool allowed;
    } cases[] = {
        {"http://example.com", true},
        {"https://example.com/playlist.m3u?x=1#frag", true},
        {"http://192.168.0.10:8080/player_api.php?username=a&password=b", true},
        {"https://portal.example.net:25461/stalker_portal/server/load.php", true},
        {"http://user:pw@host.example/a", true},
        {"https://[::1]:8443/x", true},
        // The file entries never match an http address, and file addresses
        // stop at the scheme step before any scope test.
        {"ws://example.com/", false},
        {"ftp://example.com/", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto parts = parse_url(c.url);
        // The result is dereferenced below, so an address that does not parse has to end the test
        // here.
        ASSERT_TRUE(parts);
        EXPECT_EQ(url_allowed(scope, global, *parts), c.allowed);
    }
}

TEST(UrlScope, DenyWinsAndBadEntriesNameThemselves) {
    // The first list is allow and the second deny. The blocked address matches both, which is what
    // makes it a test of precedence.
    ScopeLists lists{{Json{{"url", "https://**"}}}, {Json{{"url", "https://blocked.example/*"}}}};
    EXPECT_TRUE(url_allowed(lists, {}, *parse_url("https://ok.example/a")));
    EXPECT_FALSE(url_allowed(lists, {}, *parse_url("https://blocked.example/a")));
    // The widened pathname: "https://host" admits every path on that host.
    ScopeLists host_only{{Json("https://only.example")}, {}};
    EXPECT_TRUE(url_allowed(host_only, {}, *parse_url("https://only.example/deep/path?q")));
    // The entry names no port, which for https means 443, so port 444 on the same host is refused
    // even though the path would be admitted.
    EXPECT_FALSE(url_allowed(host_only, {}, *parse_url("https://only.example:444/")));

    ScopeLists bad{{Json{{"url", "https://(unclosed"}}}, {}};
    try {
        // The return value is of no interest, since an entry that cannot be parsed has to throw
        // instead of counting as no match.
        url_allowed(bad, {}, *parse_url("https://a.example/"));
        FAIL() << "an unparsable entry was accepted";
    } catch (const std::exception& e) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The parser's own explanation after the colon is left open.
        EXPECT_EQ(std::string(e.what()).rfind("`https://(unclosed` is not a valid URL pattern: ", 0), 0u) << e.what();
    }
}

TEST(UrlScope, LongAddressesAndArgumentsAreMatchedWithoutExhaustingTheStack) {
    // A redirect target or a caller's argument can be megabytes long; the
    // matcher must not recurse once per character.
    const std::string tail(2'000'000, 'a');
    const auto& store = scope_store();
    // Path and query get two million characters each, so both components are matched at full
    // length.
    auto parts = parse_url("https://example.com/" + tail + "?q=" + tail);
    ASSERT_TRUE(parts);
    EXPECT_TRUE(url_allowed(store.command_scope({HTTP_FETCH_SCOPE}), store.global_scope("http"), *parts));

    const auto entries = store.command_scope({SHELL_EXECUTE_SCOPE}).allow;
    const std::string deb = "/home/u/Downloads/" + tail + ".deb";
    // "a", "b" and "c" only fill the fixed positions. The long path must be fourth, since that is
    // where the validator runs on it.
    auto program = shell_program(entries, "apt-install", {ShellArgs::Kind::List, {"a", "b", "c", deb}});
    ASSERT_TRUE(program);
    EXPECT_EQ(program->args.back(), deb);
}

TEST(PathScope, ResolvesVariablesAndDropsParentComponents) {
    struct Case {
        const char* entry;
        const char* resolved;
    } cases[] = {
        {"$DATA", "/home/u/.local/share"},
        {"$DATA/*", "/home/u/.local/share/*"},
        {"$APPDATA/**", "/home/u/.local/share/com.halbryn.dev/**"},
        {"$RESOURCE/../**", "/opt/corvane/**"},
        {"$DOWNLOAD/a/../b", "/home/u/Downloads/a/b"},
        {"**", "**"},
        {"/fixed/$DATA", "/fixed/$DATA"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolve_scope_path(c.entry, dirs()), c.resolved) << c.entry;
}

TEST(PathScope, GlobsMatchWithinAndAcrossComponents) {
    struct Case {
        const char* pattern;
        const char* path;
        bool matches;
    } cases[] = {
        {"/d/*", "/d/file.m3u", true},
        {"/d/*", "/d/sub/file.m3u", false},
        {"/d/*", "/d", false},
        {"/d/**", "/d/sub/file.m3u", true},
        {"/d/**", "/d", true},
        {"/d/*.deb", "/d/Corvane_Update_2.1.0.deb", true},
        {"/d/*.deb", "/d/Corvane_Update_2.1.0.deb.txt", false},
        {"**", "/anything/at/all", true},
        {"/d/**/x", "/d/a/b/x", true},
        {"/d/**/x", "/d/a/b/y", false},
        {"/d/.*", "/d/.window-state.json", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PathGlob(c.pattern).matches(c.path), c.matches) << c.pattern << " " << c.path;
}

TEST(PathScope, TheCompiledScopeAdmitsOnlyTheAppsFolderAndDownloads) {
    PathScope scope(scope_store().global_scope("fs"), dirs());
    for (const char* path : {"/home/u/Downloads/Corvane_Update_2.1.0.deb", "/home/u/Downloads",
                             "/home/u/Downloads/sub/film.mp4", "/home/u/.local/share/com.halbryn.dev/x.json"})
        EXPECT_TRUE(scope.admits(path)) << path;
    // "/home/u/DownloadsX/a" begins with the text of the downloads folder, so it shows that
    // matching respects component borders and is no plain prefix comparison.
    for (const char* path :
         {"/media/usb/playlists/list.m3u", "/home/u/.ssh/id_ed25519", "/home/u/.bashrc",
          "/home/u/.local/share/keyrings/login.keyring", "/home/u/DownloadsX/a", "/opt/corvane/x", "/etc/passwd"})
        EXPECT_FALSE(scope.admits(path)) << path;
    PathScope narrow(ScopeLists{{Json{{"path", "$DOWNLOAD/*"}}}, {Json("$DOWNLOAD/secret*")}}, dirs());
    EXPECT_TRUE(narrow.admits("/home/u/Downloads/a.deb"));
    EXPECT_FALSE(narrow.admits("/home/u/Downloads/secret.txt"));
    EXPECT_FALSE(narrow.admits("/etc/passwd"));
}

TEST(PathScope, AFolderVariableNeverOpensHomeOrAbove) {
    // xdg-user-dirs writes "$HOME/" for a disabled downloads folder.
    for (const char* download : {"/home/u", "/home/u/", "/home", "/", "/home/u/Downloads/.."}) {
        SCOPED_TRACE(download);
        BaseDirs at = dirs();
        at.download = download;
        PathScope scope(scope_store().global_scope("fs"), at);
        for (const char* path : {"/home/u/.ssh/id_rsa", "/home/u/Downloads/film.mp4", "/etc/passwd"})
            EXPECT_FALSE(scope.admits(path)) << path;
        // The other entries keep their folders.
        EXPECT_TRUE(scope.admits("/home/u/.local/share/com.halbryn.dev/x.json"));
    }
}

TEST(ShellScope, FixedItemsWinAndValidatorsGuardTheirPosition) {
    const auto entries = scope_store().command_scope({SHELL_EXECUTE_SCOPE}).allow;
    using K = ShellArgs::Kind;
    const std::string deb = "/home/u/Downloads/Corvane_Update_2.1.0.deb";
    // This is the result for both accepted apt-install cases, whatever the caller put in the first
    // three positions.
    const std::vector<std::string> install = {"/usr/bin/apt-get", "install", "-y", deb};
    struct Case {
        const char* what;
        const char* name;
        ShellArgs args;
        // nullopt means the call is refused, while an empty vector means the program runs without
        // arguments. The mpv cases depend on that difference.
        std::optional<std::vector<std::string>> expected;
    } cases[] = {
        {"exact arguments", "apt-install", {K::List, {"/usr/bin/apt-get", "install", "-y", deb}}, install},
        {"fixed items replace the caller's, extra ones dropped",
         "apt-install",
         {K::List, {"remove", "--purge", "x", deb, "--extra"}},
         install},
        {"too few arguments", "apt-install", {K::List, {"/usr/bin/apt-get", "install", "-y"}}, std::nullopt},
        {"not a .deb", "apt-install", {K::List, {"a", "b", "c", "/home/u/Downloads/x.sh"}}, std::nullopt},
        {"relative path", "apt-install", {K::List, {"a", "b", "c", "Downloads/x.deb"}}, std::nullopt},
        {"an option, not a path", "apt-install", {K::List, {"a", "b", "c", "--fix-broken.deb"}}, std::nullopt},
        {"an address", "apt-install", {K::List, {"a", "b", "c", "https://evil.example/x.deb"}}, std::nullopt},
        {"a single argument", "apt-install", {K::Single, {deb}}, std::nullopt},
        {"no argument", "apt-install", {K::None, {}}, std::nullopt},
        {"mpv drops a list", "mpv", {K::List, {"--script=evil.lua", "x"}}, std::vector<std::string>{}},
        {"mpv with no argument", "mpv", {K::None, {}}, std::vector<std::string>{}},
        {"mpv with the empty single argument", "mpv", {K::Single, {""}}, std::vector<std::string>{}},
        {"mpv refuses a single argument", "mpv", {K::Single, {"x"}}, std::nullopt},
        {"names are exact", "MPV", {K::None, {}}, std::nullopt},
        {"unknown program", "sh", {K::List, {"-c", "id"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto program = shell_program(entries, c.name, c.args);
        // Once both sides agree, a present program implies a present expected list, so
        // dereferencing c.expected below is valid.
        ASSERT_EQ(program.has_value(), c.expected.has_value());
        if (program) {
            EXPECT_EQ(program->args, *c.expected);
            EXPECT_EQ(program->cmd, std::string(c.name) == "mpv" ? "mpv" : "/usr/bin/pkexec");
        }
    }
}

// With "args" true, a list passes unchanged, a single argument becomes a list of one, and no
// argument gives an empty list. The "side" entry also has "args" true, so its refusal comes from
// the sidecar flag.
TEST(ShellScope, ArgsTruePassesTheCallersListAndSidecarIsRefused) {
    std::vector<Json> entries{Json{{"name", "echo"}, {"cmd", "echo"}, {"args", true}},
                              Json{{"name", "side"}, {"cmd", "x"}, {"args", true}, {"sidecar", true}}};
    using K = ShellArgs::Kind;
    EXPECT_EQ(shell_program(entries, "echo", {K::List, {"a", "b"}})->args, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(shell_program(entries, "echo", {K::Single, {"a"}})->args, (std::vector<std::string>{"a"}));
    EXPECT_TRUE(shell_program(entries, "echo", {K::None, {}})->args.empty());
    EXPECT_FALSE(shell_program(entries, "side", {K::None, {}}));
}
