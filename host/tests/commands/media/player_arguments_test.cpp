// Command lines, exit texts, player look-up and the process table, without processes.
#include "channel/command_error.hpp"
#include "commands/media/mpv_process_table.hpp"
#include "commands/media/player_arguments.hpp"
#include "commands/media/player_locator.hpp"
#include "media_test_support.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace corvane::media {
namespace {

using testing::TempDir;
using testing::write_file;
using Args = std::vector<std::string>;

// Compares the whole vector, so a missing, extra or reordered argument fails. `--` ends mpv's
// option parsing, which is why the address stands behind it as the last argument.
TEST(MpvArguments, OptionsComeFirstAndTheStreamFollowsTheEndOfOptions) {
    struct Case {
        const char* label;
        MpvArgs args;
        Args expected;
    };
    // The last three initialisers are the user agent, the referrer and the origin. A value adds
    // one option when it is set and not empty, so nullopt and "" give the same list. "T" and
    // "thumb" show up in no expected list: they do not reach the command line.
    const std::vector<Case> cases = {
        {"no headers",
         {"http://s/1.ts", "", "T", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
         {"--input-ipc-server=/run/sock", "--", "http://s/1.ts"}},
        {"all headers",
         {"http://s/1.ts", "", "T", "thumb", "Agent With Spaces", "http://ref/", "http://origin"},
         {"--input-ipc-server=/run/sock", "--user-agent=Agent With Spaces", "--referrer=http://ref/",
          "--http-header-fields=Origin: http://origin", "--", "http://s/1.ts"}},
        {"empty headers are left out",
         {"http://s/1.ts", "", "T", "", "", "", ""},
         {"--input-ipc-server=/run/sock", "--", "http://s/1.ts"}},
        {"empty stream is still passed",
         {"", "", "T", std::nullopt, std::nullopt, "r", std::nullopt},
         {"--input-ipc-server=/run/sock", "--referrer=r", "--", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(build_mpv_arguments(c.args, "/run/sock"), c.expected);
    }
}

// VLC applies an option written with a leading colon to the item before it, so `:http-user-agent`
// has to follow the address. Moving the address behind it would detach the agent from the stream.
TEST(VlcArguments, StreamComesFirstAndOriginIsNotUsed) {
    struct Case {
        const char* label;
        VlcArgs args;
        Args expected;
    };
    // An origin is set in the first two cases and leaves no trace in either list. An empty address
    // still gives one empty argument, not an empty list.
    const std::vector<Case> cases = {
        {"all headers",
         {"http://s/1.ts", "", "My Agent", "http://ref/", "http://origin"},
         {"http://s/1.ts", ":http-user-agent=My Agent", "--http-referrer=http://ref/"}},
        {"absent and empty", {"http://s/1.ts", "", "", std::nullopt, "http://origin"}, {"http://s/1.ts"}},
        {"empty stream", {"", "", std::nullopt, std::nullopt, std::nullopt}, {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(build_vlc_arguments(c.args), c.expected);
    }
}

// Runs each bad value through both builders. The exact text is compared for mpv, while for VLC it
// is enough that a CommandError is thrown.
TEST(PlayerArguments, RefusesValuesThatCouldBecomeOptionsOrHeaders) {
    struct Case {
        const char* label;
        MpvArgs args;
        const char* text;
        // False for the two origin cases: the VLC list carries no origin, so a bad one cannot
        // reach the player and is no reason to refuse.
        bool applies_to_vlc;
    };
    const std::vector<Case> cases = {
        {"stream as option", {"--script=/tmp/x.lua", "", "T", {}, {}, {}, {}}, "Unsupported stream address", true},
        {"single dash", {"-", "", "T", {}, {}, {}, {}}, "Unsupported stream address", true},
        {"agent with CRLF",
         {"http://s", "", "T", {}, "a\r\nX-Evil: 1", {}, {}},
         "The user agent must not contain line breaks",
         true},
        {"referrer with LF",
         {"http://s", "", "T", {}, {}, "r\nX: 1", {}},
         "The referrer must not contain line breaks",
         true},
        {"origin with CR",
         {"http://s", "", "T", {}, {}, {}, "o\rX"},
         "The origin must not contain line breaks or commas",
         false},
        {"origin with comma",
         {"http://s", "", "T", {}, {}, {}, "http://o,Cookie: a=b"},
         "The origin must not contain line breaks or commas",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        try {
            build_mpv_arguments(c.args, "/run/sock");
            // ADD_FAILURE records the failure and goes on, so the VLC half of the case is still
            // checked.
            ADD_FAILURE() << "mpv accepted it";
        } catch (const CommandError& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
        // Takes the same values as the mpv case, so both builders judge identical input.
        VlcArgs vlc{c.args.url, "", c.args.user_agent, c.args.referer, c.args.origin};
        if (c.applies_to_vlc) {
            EXPECT_THROW(build_vlc_arguments(vlc), CommandError);
        } else {
            // The bad origin must be ignored here, not refused.
            EXPECT_NO_THROW(build_vlc_arguments(vlc));
        }
    }
}

// The flag in ExitStatus tells a signal (true) from an exit code (false), and the number is read
// accordingly. Codes 1 and 2 print in decimal. 0xC0000005 is -1073741819 once cast to a 32-bit int
// and is expected back as unsigned hex, not as that negative number.
TEST(MpvExitText, CodesAndSignals) {
    const std::vector<std::pair<ExitStatus, std::string>> cases = {
        {{false, 1}, "exit code: 1"},
        {{false, 2}, "exit code: 2"},
        {{false, static_cast<int>(0xC0000005u)}, "exit code: 0xc0000005"},
        {{true, 9}, "signal: 9"},
        {{true, 15}, "signal: 15"},
    };
    for (const auto& [status, text] : cases)
        EXPECT_EQ(exit_status_text(status), text);
}

// Places the searched folders below a temporary root, so the expected results depend on the files
// a test creates and not on players installed on the machine.
class PlayerLocatorTest : public ::testing::Test {
protected:
    PlayerLocatorTest() {
        // Order counts inside each list too: usr/bin is expected to win over usr/local/bin, and
        // the system flatpak folder over the user's.
        m_places.system_dirs = {root() / "usr/bin", root() / "usr/local/bin"};
        m_places.flatpak_dirs = {root() / "flatpak/system", root() / "flatpak/user"};
        // Holds a relative entry, an empty one (between the two colons) and then two absolute
        // folders. The first two stand in front, so if either were honoured it would win over
        // path1 and path2.
        m_places.search_path = "relative/bin::" + (root() / "path1").string() + ":" + (root() / "path2").string();
    }
    const std::filesystem::path& root() const { return m_dir.path(); }
    // Takes a path relative to root(). The mode decides whether the file counts as a program: 0755
    // can be run, 0644 cannot.
    void program(const std::filesystem::path& path, mode_t mode = 0755) {
        write_file(root() / path, "#!/bin/sh\n", mode);
    }
    // Reduces the result to the program path, so tests can compare it directly. An empty `user`
    // means that no path was configured, and the places are searched.
    std::optional<std::filesystem::path> find(Player player, const std::string& user = "") const {
        auto found = locate_player(player, user, m_places);
        if (!found)
            return std::nullopt;
        return found->program;
    }

    TempDir m_dir;
    PlayerPlaces m_places;
};

// Installs mpv from the weakest place to the strongest and leaves the earlier copies in place, so
// each step shows the new place beating all those below it. Read backwards, the order is:
// configured path, system folders, flatpak folders, search path.
TEST_F(PlayerLocatorTest, TakesTheFirstUsablePlaceInOrder) {
    EXPECT_EQ(find(Player::mpv), std::nullopt);

    program("path2/mpv");
    EXPECT_EQ(find(Player::mpv), root() / "path2/mpv");
    program("path1/mpv");
    EXPECT_EQ(find(Player::mpv), root() / "path1/mpv");
    // In the flatpak folders the program is named by its application id, not by the plain player
    // name.
    program("flatpak/user/io.mpv.Mpv");
    EXPECT_EQ(find(Player::mpv), root() / "flatpak/user/io.mpv.Mpv");
    program("flatpak/system/io.mpv.Mpv");
    EXPECT_EQ(find(Player::mpv), root() / "flatpak/system/io.mpv.Mpv");
    program("usr/local/bin/mpv");
    EXPECT_EQ(find(Player::mpv), root() / "usr/local/bin/mpv");
    program("usr/bin/mpv");
    EXPECT_EQ(find(Player::mpv), root() / "usr/bin/mpv");

    program("custom/mpv");
    // usr/bin/mpv still exists at this point, so the result shows that the configured path goes
    // first.
    EXPECT_EQ(find(Player::mpv, (root() / "custom/mpv").string()), root() / "custom/mpv");
    // Another program at the configured path does not count, and no other player stands in for it.
    program("custom/my-mpv");
    EXPECT_EQ(find(Player::mpv, (root() / "custom/my-mpv").string()), std::nullopt);
    // By now mpv sits in every place, yet a search for VLC must stay empty until a VLC program is
    // added below.
    EXPECT_EQ(find(Player::vlc), std::nullopt);
    program("flatpak/user/org.videolan.VLC");
    EXPECT_EQ(find(Player::vlc), root() / "flatpak/user/org.videolan.VLC");
}

TEST_F(PlayerLocatorTest, FoldersAndFilesWeCannotRunAreNotPlayers) {
    // A folder named mpv in the first system place and a file without execute permission in the
    // second: the search has to pass over both and go on to path2.
    std::filesystem::create_directories(root() / "usr/bin/mpv");
    std::filesystem::create_directories(root() / "custom/mpv-folder");
    program("usr/local/bin/mpv", 0644);
    program("path2/mpv");
    // A folder or a plain file as the user's choice is refused, not replaced by the places' player.
    EXPECT_EQ(find(Player::mpv, (root() / "custom/mpv-folder").string()), std::nullopt);
    EXPECT_EQ(find(Player::mpv, (root() / "usr/local/bin/mpv").string()), std::nullopt);
    // The quotes are taken as part of the path, so no such file exists, although the unquoted path
    // is a usable player.
    EXPECT_EQ(find(Player::mpv, "\"" + (root() / "path2/mpv").string() + "\""), std::nullopt);
    EXPECT_EQ(find(Player::mpv), root() / "path2/mpv");
}

// The name is checked after links are resolved, so what a link is called neither helps nor hurts.
TEST_F(PlayerLocatorTest, AUserPathCountsByTheNameItsLinksLeadTo) {
    namespace fs = std::filesystem;
    // Gives the standard places a usable player, so a wrong fallback from a refused user path
    // would show up as this file.
    program("usr/bin/mpv");
    program("tools/sh");
    program("real/mpv");
    program("real/org.videolan.VLC");
    fs::create_directories(root() / "links");
    fs::create_symlink(root() / "tools/sh", root() / "links/mpv");
    // A relative link target counts from the link's own folder: links/../real/mpv is real/mpv.
    fs::create_symlink("../real/mpv", root() / "links/player");
    fs::create_symlink(root() / "real/org.videolan.VLC", root() / "links/vlc");
    fs::create_directories(root() / "folder-link");
    // Leads to a folder, which is not a program even though the link is named mpv.
    fs::create_symlink(root() / "real", root() / "folder-link/mpv");

    struct Case {
        Player player;
        const char* link;
        std::optional<fs::path> runs;
    };
    const Case cases[] = {
        // A link named like the player but leading to another program.
        {Player::mpv, "links/mpv", std::nullopt},
        // Any link name, as long as it leads to the player: the resolved file runs.
        {Player::mpv, "links/player", root() / "real/mpv"},
        {Player::vlc, "links/vlc", root() / "real/org.videolan.VLC"},
        {Player::mpv, "folder-link/mpv", std::nullopt},
        {Player::mpv, "links/missing", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        // Calls user_program directly, without the places. The expected value is the resolved
        // file, not the link that was passed in.
        EXPECT_EQ(user_program(c.player, (root() / c.link).string()), c.runs);
    }
    // A refused user path is not replaced by the standard places' player.
    EXPECT_EQ(find(Player::mpv, (root() / "links/mpv").string()), std::nullopt);
    EXPECT_EQ(find(Player::mpv), root() / "usr/bin/mpv");
}

TEST_F(PlayerLocatorTest, IgnoresRelativeSearchPathEntries) {
    std::filesystem::path cwd = std::filesystem::current_path();
    // The working folder is shared by the whole process. Inside root() the entry "relative/bin"
    // and the empty entry would each lead to one of the two programs created next.
    std::filesystem::current_path(root());
    program("relative/bin/mpv");
    program("mpv");
    // Keeps the result and checks it only after the old working folder is back, so later tests do
    // not inherit this one.
    auto found = find(Player::mpv);
    std::filesystem::current_path(cwd);
    EXPECT_EQ(found, std::nullopt);
}

TEST(PlayerNames, OnlyTheExactLowerCaseNames) {
    EXPECT_EQ(parse_player("mpv"), Player::mpv);
    EXPECT_EQ(parse_player("vlc"), Player::vlc);
    // The comparison is exact: no case folding, no trimming of spaces, and an empty name is no
    // player.
    for (const char* bad : {"MPV", "Mpv", "VLC", " mpv", "vlc ", "", "mplayer"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(parse_player(bad), std::nullopt);
    }
}

// Compares the dumped text and not parsed values, because only the text shows the key order. Unset
// optional fields appear as null instead of being dropped.
TEST(MpvProcessRecord, CompactJsonInFixedKeyOrder) {
    MpvProcess record{7, "http://s/1.ts", 1700000000, std::nullopt, "News", std::nullopt};
    EXPECT_EQ(
        record.to_json().dump(),
        R"({"id":7,"url":"http://s/1.ts","start_time":1700000000,"last_known_time":null,"title":"News","thumbnail":null})");
    // An empty thumbnail stays "" and is kept apart from an unset one, which is null. NaN has no
    // JSON form, so the time is written as null.
    record.thumbnail = "";
    record.last_known_time = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(
        record.to_json().dump(),
        R"({"id":7,"url":"http://s/1.ts","start_time":1700000000,"last_known_time":null,"title":"News","thumbnail":""})");
    record.last_known_time = 12.5;
    EXPECT_EQ(record.to_json()["last_known_time"], 12.5);
}

// A pid alone does not identify a process, since the system reuses pids. insert therefore returns
// a token, and remove acts only when pid and token both match.
TEST(MpvProcessTableTokens, AWatcherRemovesOnlyItsOwnRecord) {
    MpvProcessTable table;
    auto first = table.insert({41, "a", 1, {}, "first", {}});
    // The pid came back for another process: its record replaces the old one.
    auto second = table.insert({41, "b", 2, {}, "second", {}});
    EXPECT_NE(first, second);
    // This is the late watcher of the first process: same pid 41, old token. It must get nothing
    // and leave the second record in the table.
    EXPECT_EQ(table.remove(41, first), std::nullopt);
    ASSERT_EQ(table.snapshot().size(), 1u);
    EXPECT_EQ(table.snapshot()[0].title, "second");
    // A pid without a record counts as gone at once, even with no time to wait. The next call
    // shows the opposite: the record is still there, so the wait runs out and returns false.
    EXPECT_TRUE(table.wait_until_gone(42, 1, std::chrono::milliseconds(0)));
    EXPECT_FALSE(table.wait_until_gone(41, second, std::chrono::milliseconds(10)));
    auto removed = table.remove(41, second);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->record.title, "second");
    // Removed without an earlier begin_close, so the record does not count as being closed on
    // request.
    EXPECT_FALSE(removed->closing);
    EXPECT_TRUE(table.snapshot().empty());
}

TEST(MpvProcessTableTokens, NeverSignalsGroupsOrEveryProcess) {
    MpvProcessTable table;
    // kill(0) or kill(-1) would hit our own group or everything.
    table.insert({0, "a", 1, {}, "zero", {}});
    // As a signed 32-bit pid this value is -1.
    table.insert({0xFFFFFFFFu, "a", 1, {}, "minus one", {}});
    EXPECT_EQ(table.begin_close(0, 0), std::nullopt);
    EXPECT_EQ(table.begin_close(0xFFFFFFFFu, 0), std::nullopt);
    // A pid that was never inserted gets the same empty answer, so only processes in the table can
    // be closed.
    EXPECT_EQ(table.begin_close(12345, 0), std::nullopt);
}

} // namespace
} // namespace corvane::media
