// The media command bodies against fake player programs, pkexec and browser stand-ins.
#include "commands/media/media_commands.hpp"
#include "media_test_support.hpp"

#include <csignal>
#include <deque>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::media {
namespace {

using namespace std::chrono_literals;
using testing::RecordedEvent;
using testing::RecordingSink;
using testing::TempDir;
using testing::write_fake_player;
using testing::write_file;

// Watchers keep a reference to the sink past the test; these live to exit.
RecordingSink& fresh_sink() {
    // Adding to the end of a deque leaves references to its elements valid. A vector could move
    // the sinks that earlier watchers still use.
    static std::deque<RecordingSink> sinks;
    return sinks.emplace_back();
}

// The marker text makes a call that wrongly succeeds fail the caller's comparison, and the output
// then shows what happened.
std::string rejection_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        // The dispatcher rejects with what() of any exception.
        return e.what();
    }
    return "(no rejection)";
}

// A shell runs a trap after its current foreground command ends, so the short sleeps let it answer
// SIGTERM within about 0.05 s.
constexpr const char* RUN_UNTIL_TERM = "trap 'exit 0' TERM\nwhile :; do sleep 0.05; done";

class MediaCommandsTest : public ::testing::Test {
protected:
    MediaCommandsTest() : m_sink(fresh_sink()) {
        std::filesystem::create_directories(root() / "run");
        std::filesystem::permissions(root() / "run", std::filesystem::perms::owner_all);
        m_settings.places.system_dirs = {root() / "usr/bin"};
        m_settings.places.flatpak_dirs = {root() / "flatpak"};
        m_settings.places.search_path = (root() / "path").string();
        m_settings.socket_dir = root() / "run";
        // Short, yet long enough for a player that quits on SIGTERM to do so on a busy machine.
        m_settings.close_grace = 1500ms;
        m_settings.install.pkexec = root() / "pkexec";
        m_settings.install.apt_get = "/usr/bin/apt-get";
        m_settings.install.install_limit = 5s;
        // Records the address before deciding the outcome, so a test can check which page was
        // asked for even when the browser fails. m_browser_works is read at call time and can
        // change between cases.
        m_settings.install.open_page = [this](const std::string& uri, std::string& error) {
            m_opened.push_back(uri);
            if (!m_browser_works)
                error = "no browser";
            return m_browser_works;
        };
    }

    // The record id is the process id, so the table is enough to find what still runs. The wait
    // looks at the table instead of at events, because it must be empty whichever sink a test
    // used.
    ~MediaCommandsTest() override {
        // End whatever a failed test left running, then let its watcher report.
        for (const auto& record : m_table->snapshot())
            ::kill(static_cast<pid_t>(record.id), SIGKILL);
        m_sink.wait_until([this](const auto&) { return m_table->snapshot().empty(); }, 5s);
    }

    const std::filesystem::path& root() const { return m_dir.path(); }
    std::filesystem::path records() const { return root() / "records"; }
    // Built on first use, so a test body can still change the settings that the constructor gets.
    MediaCommands& commands() {
        if (!m_commands)
            m_commands.emplace(m_settings, m_table);
        return *m_commands;
    }
    // The arguments of the first fake program that has run, once it wrote them.
    std::optional<std::vector<std::string>> first_record() const {
        auto deadline = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < deadline) {
            // The records folder may not exist yet. With an error code the iterator then equals
            // the end instead of throwing, and the loop simply polls again.
            std::error_code ec;
            for (const auto& entry : std::filesystem::directory_iterator(records(), ec)) {
                // A .tmp name marks a record that is still being written. If several records are
                // there, the directory order decides which one is returned.
                if (entry.path().extension() != ".tmp")
                    return testing::split_nul(testing::read_file(entry.path()));
            }
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }
    // Calling this again replaces the script, which lets one test go through several player
    // behaviours.
    void fake_mpv(const std::string& body) { write_fake_player(root() / "usr/bin/mpv", records(), body); }

    // Nothing connects to this address, since the players are scripts. The empty second value is
    // the path and leaves the choice to the standard lookup. The four unset values are thumbnail,
    // user agent, referrer and origin.
    MpvArgs mpv_args(std::string title = "Channel One") const {
        return {"http://127.0.0.1:9/live/1.ts",
                "",
                std::move(title),
                std::nullopt,
                std::nullopt,
                std::nullopt,
                std::nullopt};
    }

    // Reports to the fixture's sink. Tests that need a separate event list for each case call
    // open_in_mpv with their own.
    std::uint32_t launch(const MpvArgs& args) { return commands().open_in_mpv(args, m_sink).get<std::uint32_t>(); }

    TempDir m_dir;
    RecordingSink& m_sink;
    MediaSettings m_settings;
    // The fixture keeps its own handle on the table, so tests can look at the records directly,
    // without going through the commands, and before any exist.
    std::shared_ptr<MpvProcessTable> m_table = std::make_shared<MpvProcessTable>();
    std::optional<MediaCommands> m_commands;
    std::vector<std::string> m_opened;
    bool m_browser_works = true;
};

// A clean exit gives four events. A non-zero exit or a signal adds player-error after the removal:
// "sleep 0.3; exit 2" ends with "exit code: 2", and "kill -9 $$" with "signal: 9".
TEST_F(MediaCommandsTest, MpvLaunchAndEndEmitTheirEventsInOrder) {
    struct Case {
        const char* body;
        std::optional<std::string> error;
    };
    // Three of the scripts may end before the launch call has sent all its events, yet the
    // expected order is the same as for the one that sleeps first.
    const std::vector<Case> cases = {
        {"exit 0", std::nullopt},
        {"exit 1", "MPV exited with error code: exit code: 1"},
        {"sleep 0.3; exit 2", "MPV exited with error code: exit code: 2"},
        {"kill -9 $$", "MPV exited with error code: signal: 9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        RecordingSink& sink = fresh_sink();
        fake_mpv(c.body);
        MpvArgs args = mpv_args();
        // An empty thumbnail is a value that was given, so it must arrive as "" and not as null,
        // which stands for an unset one.
        args.thumbnail = "";
        auto pid = commands().open_in_mpv(args, sink).get<std::uint32_t>();
        ASSERT_TRUE(sink.wait_for_count("mpv-process-removed", 1));
        if (c.error) {
            ASSERT_TRUE(sink.wait_for_count("player-error", 1));
        }
        // Leaves time for an event that should not come, such as a player-error after "exit 0", so
        // the exact list below can catch it.
        std::this_thread::sleep_for(50ms);

        auto events = sink.events();
        std::vector<std::string> expected = {"player-launching", "mpv-process-added", "player-launched",
                                             "mpv-process-removed"};
        if (c.error)
            expected.push_back("player-error");
        EXPECT_EQ(sink.names(), expected);
        EXPECT_EQ(events[0].payload, "MPV");
        EXPECT_EQ(events[2].payload, "MPV");
        const Json& added = events[1].payload;
        EXPECT_EQ(added["id"], pid);
        EXPECT_EQ(added["url"], args.url);
        EXPECT_EQ(added["title"], "Channel One");
        EXPECT_EQ(added["thumbnail"], "");
        EXPECT_TRUE(added["last_known_time"].is_null());
        // The removal carries the same record as the addition, which lets a receiver match the
        // two.
        EXPECT_EQ(events[3].payload, added);
        if (c.error) {
            EXPECT_EQ(events[4].payload, *c.error);
        }
        EXPECT_TRUE(m_table->snapshot().empty());
    }
}

TEST_F(MediaCommandsTest, EventsGoOutWithTheTableUnlockedAndUpToDate) {
    // A sink that reads the table while it delivers would hang if the table
    // were still locked; it also sees whether the record is in or out.
    RecordingSink& sink = fresh_sink();
    // Events arrive from the launching call and from the watcher, so the list needs its own lock.
    // The table is read before that lock is taken, so the two locks are not nested.
    std::mutex seen_mutex;
    std::vector<std::pair<std::string, std::size_t>> seen;
    sink.on_emit([&](std::string_view name) {
        auto listed = commands().get_active_mpv_processes().size();
        std::lock_guard lock(seen_mutex);
        seen.emplace_back(std::string(name), listed);
    });
    // The short run keeps the player alive while the launch events go out, where one record is
    // expected. The failing exit then gives two more events with none listed.
    fake_mpv("sleep 0.1; exit 1");
    commands().open_in_mpv(mpv_args(), sink);
    ASSERT_TRUE(sink.wait_for_count("player-error", 1, 5s));
    std::lock_guard lock(seen_mutex);
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::size_t>>{{"player-launching", 0},
                                                                      {"mpv-process-added", 1},
                                                                      {"player-launched", 1},
                                                                      {"mpv-process-removed", 0},
                                                                      {"player-error", 0}}));
}

TEST_F(MediaCommandsTest, MpvReceivesEachValueAsOneArgumentWithTheStreamLast) {
    fake_mpv("exit 0");
    MpvArgs args{
        "http://127.0.0.1:9/a b.ts", "", "T", "http://img/1.png", "Agent With Spaces", "http://ref/", "http://origin"};
    // Both launches use equal arguments, so a difference between the recorded lists can come from
    // nothing but the control socket.
    auto first = launch(args);
    auto second = launch(args);
    auto argv = testing::recorded_argv(records(), first);
    auto argv2 = testing::recorded_argv(records(), second);
    ASSERT_TRUE(argv && argv2);
    // The record leaves out the program name, so index 0 is the socket option. With three header
    // options, the "--" and the address that makes six; title and thumbnail are not passed here.
    ASSERT_EQ(argv->size(), 6u);
    const std::string ipc = "--input-ipc-server=" + (root() / "run").string() + "/mpv-socket-";
    EXPECT_EQ((*argv)[0].rfind(ipc, 0), 0u) << (*argv)[0];
    EXPECT_NE((*argv)[0], (*argv2)[0]) << "control sockets must not be shared";
    // Values with spaces stay whole because no shell splits them. The "--" ends the options, so
    // whatever follows it is taken as an address.
    EXPECT_EQ(
        std::vector<std::string>(argv->begin() + 1, argv->end()),
        (std::vector<std::string>{"--user-agent=Agent With Spaces", "--referrer=http://ref/",
                                  "--http-header-fields=Origin: http://origin", "--", "http://127.0.0.1:9/a b.ts"}));
    EXPECT_TRUE(m_sink.wait_for_count("mpv-process-removed", 2));
}

TEST_F(MediaCommandsTest, PlayersDoNotInheritTheHostsDescriptors) {
    int fd = ::open("/dev/null", O_RDONLY); // deliberately without O_CLOEXEC
    // Descriptors 0 to 2 are the standard streams, which a child may well have open, so the check
    // needs a higher number.
    ASSERT_GE(fd, 3);
    // The script looks for the number among its own descriptors. If the host got 7 and
    // /proc/$$/fd/7 exists in the player, it exits with 1, which would come back as a
    // player-error.
    fake_mpv("[ -e /proc/$$/fd/" + std::to_string(fd) + " ] && exit 1\nexit 0");
    launch(mpv_args());
    EXPECT_TRUE(m_sink.wait_for_count("mpv-process-removed", 1));
    // A player-error follows the removal event, so the count is taken a little later.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(m_sink.count("player-error"), 0u);
    ::close(fd);
}

TEST(MpvSocketDir, OnlyAPrivateRuntimeFolderOfOursIsUsed) {
    TempDir dir;
    auto shared = dir.path() / "shared";
    auto own = dir.path() / "own";
    std::filesystem::create_directories(shared);
    std::filesystem::create_directories(own);
    // This folder belongs to the same user as the other one, so its open mode alone has to rule it
    // out.
    std::filesystem::permissions(shared, std::filesystem::perms(0777));
    std::filesystem::permissions(own, std::filesystem::perms::owner_all);

    ::setenv("XDG_RUNTIME_DIR", own.c_str(), 1);
    EXPECT_EQ(default_socket_dir(), own);

    // Goes through a folder open to others, a relative path and no variable at all; each must lead
    // to a new private folder. The cast gives the three entries one type. The variable stays unset
    // after the loop.
    for (const char* runtime : {shared.c_str(), "relative/run", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(runtime ? runtime : "unset");
        if (runtime) {
            ::setenv("XDG_RUNTIME_DIR", runtime, 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
        auto fallback = default_socket_dir();
        struct stat info {};
        ASSERT_EQ(::stat(fallback.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        // The mask drops the file type bits, so the comparison covers the permissions alone:
        // access for the owner and for nobody else.
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_EQ(info.st_uid, ::geteuid());
        EXPECT_EQ(fallback.filename().string().rfind("corvane-mpv-", 0), 0u);
        // A name that still ends in XXXXXX would mean the template was used literally, so that
        // calls would share one folder.
        EXPECT_NE(fallback.filename(), "corvane-mpv-XXXXXX");
        // The fallback lies outside the test's temporary folder, so it has to be removed here.
        std::filesystem::remove(fallback);
    }
}

TEST_F(MediaCommandsTest, MpvThatCannotStartRecordsNothing) {
    struct Case {
        const char* label;
        std::function<void()> setup;
        const char* text;
    };
    // The order matters, because the first case needs a tree without mpv and the second adds one.
    // That file exists and is executable, but the system reports its missing interpreter as "No
    // such file or directory".
    const std::vector<Case> cases = {
        {"no mpv anywhere", [] {}, "Failed to launch MPV: program not found"},
        {"interpreter missing", [this] { write_file(root() / "path/mpv", "#!/nonexistent/interpreter\n", 0755); },
         "Failed to launch MPV: No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        RecordingSink& sink = fresh_sink();
        c.setup();
        EXPECT_EQ(rejection_of([&] { commands().open_in_mpv(mpv_args(), sink); }), c.text);
        auto events = sink.events();
        ASSERT_EQ(sink.names(), (std::vector<std::string>{"player-launching", "player-error"}));
        EXPECT_EQ(events[1].payload, c.text);
        EXPECT_TRUE(m_table->snapshot().empty());
    }
}

TEST_F(MediaCommandsTest, UnsafeValuesAreRefusedBeforeAnythingHappens) {
    // With a working player in place, a refusal cannot come from a failed lookup, and a start
    // would leave a record.
    fake_mpv("exit 0");
    MpvArgs args = mpv_args();
    // An address that begins with dashes would look like an option to the player.
    args.url = "--script=/tmp/evil.lua";
    EXPECT_EQ(rejection_of([&] { launch(args); }), "Unsupported stream address");
    args = mpv_args();
    // mpv reads its header option as a comma-separated list, so the comma would turn one origin
    // into two headers.
    args.origin = "http://o,Cookie: x=1";
    EXPECT_EQ(rejection_of([&] { launch(args); }), "The origin must not contain line breaks or commas");
    VlcArgs vlc{"http://s", "", "agent\r\nX: 1", std::nullopt, std::nullopt};
    EXPECT_EQ(rejection_of([&] { commands().open_in_vlc(vlc, m_sink); }),
              "The user agent must not contain line breaks");
    // Not even player-launching was sent, so the values are checked before the first event. The
    // records folder may be absent or empty; both mean that no player ran.
    EXPECT_TRUE(m_sink.events().empty());
    EXPECT_FALSE(std::filesystem::exists(records()) && !std::filesystem::is_empty(records()));
}

TEST_F(MediaCommandsTest, RunningProcessesAreListedUntilTheyEnd) {
    EXPECT_EQ(commands().get_active_mpv_processes(), Json::array());
    fake_mpv(RUN_UNTIL_TERM);
    MpvArgs with_thumb = mpv_args("With thumbnail");
    with_thumb.thumbnail = "http://img/1.png";
    auto a = launch(with_thumb);
    auto b = launch(mpv_args("Without thumbnail"));

    Json list = commands().get_active_mpv_processes();
    ASSERT_EQ(list.size(), 2u);
    // Looking records up by id keeps the test independent of the order in which the table lists
    // them.
    std::map<std::uint32_t, Json> by_id;
    for (const auto& record : list)
        by_id[record["id"].get<std::uint32_t>()] = record;
    ASSERT_TRUE(by_id.count(a) && by_id.count(b));
    EXPECT_EQ(by_id[a]["thumbnail"], "http://img/1.png");
    EXPECT_TRUE(by_id[b]["thumbnail"].is_null());
    // Event 0 is the player-launching of the first start and event 1 its mpv-process-added, so the
    // listing must match what was announced.
    EXPECT_EQ(by_id[a], m_sink.events()[1].payload);

    // The list is read straight after the call, without waiting, so the record must be gone by the
    // time close returns.
    EXPECT_EQ(commands().close_mpv_process(a), Json(nullptr));
    list = commands().get_active_mpv_processes();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["id"], b);
    EXPECT_EQ(commands().close_mpv_process(b), Json(nullptr));
    EXPECT_EQ(commands().get_active_mpv_processes(), Json::array());
}

TEST_F(MediaCommandsTest, CloseEndsTheProcessWithoutAPlayerError) {
    struct Case {
        const char* label;
        const char* trap;
        bool needs_kill;
    };
    // An exit code of 4 would be an error if the player ended on its own, but not after a
    // requested close. The last script ignores SIGTERM, so it ends by SIGKILL once the grace time
    // is over.
    const std::vector<Case> cases = {
        {"quits on SIGTERM", "trap 'exit 0' TERM", false},
        {"quits on SIGTERM with an error code", "trap 'exit 4' TERM", false},
        {"ignores SIGTERM", "trap '' TERM", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        RecordingSink& sink = fresh_sink();
        // The player marks the moment its trap is in place; a signal before that would end it at once.
        auto trapped = (records() / "trapped-").string();
        // The $$ stands outside the quotes, so the shell appends its own process id: a player with
        // id 4321 creates trapped-4321. The launch returns that same id, which tells the test
        // which file to wait for.
        fake_mpv(std::string(c.trap) + "\n: > '" + trapped + "'$$\nwhile :; do sleep 0.05; done");
        auto pid = commands().open_in_mpv(mpv_args(), sink).get<std::uint32_t>();
        ASSERT_TRUE(testing::wait_for_file(trapped + std::to_string(pid)));
        auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(commands().close_mpv_process(pid), Json(nullptr));
        auto took = std::chrono::steady_clock::now() - started;
        // With a grace time of 1500 ms, the script that ignores SIGTERM must take at least that
        // long, while the other two must finish sooner.
        if (c.needs_kill) {
            EXPECT_GE(took, m_settings.close_grace);
        } else {
            EXPECT_LT(took, m_settings.close_grace);
        }
        ASSERT_TRUE(sink.wait_for_count("mpv-process-removed", 1));
        // An error event would come after the removal, so it gets time to arrive before the count.
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(sink.count("player-error"), 0u);
        EXPECT_TRUE(m_table->snapshot().empty());
        // Signal 0 delivers nothing and just tests whether the id exists. A process that has ended
        // but was not waited for would still be found, so the failure also shows that it was
        // reaped.
        EXPECT_NE(::kill(static_cast<pid_t>(pid), 0), 0) << "the process is gone and reaped";
    }
}

TEST_F(MediaCommandsTest, CloseRefusesIdsThatAreNotOurs) {
    // An id has to be found in the table before any signal goes out. To kill(), 0 means the
    // caller's own process group, and the last id is the test process itself.
    for (std::uint32_t id : {4242u, 0u, static_cast<std::uint32_t>(::getpid())}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(rejection_of([&] { commands().close_mpv_process(id); }),
                  "No running MPV process with id " + std::to_string(id));
    }
}

TEST_F(MediaCommandsTest, FailedEventDeliveryRejectsTheCall) {
    // The sleep keeps the player running while the table is checked after the second rejection.
    fake_mpv("sleep 0.2; exit 0");
    // Before the start nothing runs.
    m_sink.fail_on("player-launching");
    EXPECT_EQ(rejection_of([&] { launch(mpv_args()); }), "event delivery failed");
    EXPECT_TRUE(m_table->snapshot().empty());

    // After the start the process stays tracked and its watcher still reports.
    m_sink.fail_on("mpv-process-added");
    EXPECT_EQ(rejection_of([&] { launch(mpv_args()); }), "event delivery failed");
    EXPECT_EQ(m_table->snapshot().size(), 1u);
    EXPECT_TRUE(m_sink.wait_for_count("mpv-process-removed", 1));
    // The second fail_on replaces the first, so player-launching gets through this time. The
    // launch stops at the failed event, so player-launched is missing, while the removal still
    // arrives from the watcher.
    EXPECT_EQ(m_sink.names(), (std::vector<std::string>{"player-launching", "mpv-process-removed"}));
}

TEST_F(MediaCommandsTest, VlcStartsUntrackedWithTwoEvents) {
    // The exit code would give a player-error for MPV. VLC is not watched, so here it must have no
    // effect.
    write_fake_player(root() / "path/vlc", records(), "exit 3");
    VlcArgs args{"http://127.0.0.1:9/1.ts", "", "My Agent", "http://ref/", "http://origin"};
    EXPECT_EQ(commands().open_in_vlc(args, m_sink), Json(nullptr));
    auto events = m_sink.events();
    ASSERT_EQ(m_sink.names(), (std::vector<std::string>{"player-launching", "player-launched"}));
    EXPECT_EQ(events[0].payload, "VLC");
    EXPECT_EQ(events[1].payload, "VLC");
    EXPECT_TRUE(m_table->snapshot().empty());

    auto argv = first_record();
    ASSERT_TRUE(argv);
    // VLC applies an option that starts with a colon to the item before it, so the address has to
    // come first. The origin does not appear among the arguments.
    EXPECT_EQ(*argv, (std::vector<std::string>{"http://127.0.0.1:9/1.ts", ":http-user-agent=My Agent",
                                               "--http-referrer=http://ref/"}));
    // Nothing follows its non-zero exit.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(m_sink.events().size(), 2u);
}

TEST_F(MediaCommandsTest, VlcThatCannotStartGivesOnlyTheLaunchingEvent) {
    // A folder with the player's name is not a program, so the lookup passes over it and ends with
    // "program not found".
    std::filesystem::create_directories(root() / "usr/bin/vlc");
    VlcArgs args{"http://s/1.ts", "", std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(rejection_of([&] { commands().open_in_vlc(args, m_sink); }), "Failed to launch VLC: program not found");
    // Unlike an MPV start that fails, this one sends no player-error; the rejection alone carries
    // the text.
    EXPECT_EQ(m_sink.names(), (std::vector<std::string>{"player-launching"}));
}

TEST_F(MediaCommandsTest, TheUsersOwnPlayerPathIsStarted) {
    fake_mpv("exit 0");
    // Its records go to a separate folder, which shows that this program ran and not the one in
    // the standard place. The space in the folder name checks that the path is used whole.
    write_fake_player(root() / "custom dir/mpv", records() / "custom", "exit 0");
    MpvArgs args = mpv_args();
    args.path = (root() / "custom dir/mpv").string();
    EXPECT_EQ(commands().check_player_installed("mpv", args.path), Json(true));
    auto pid = launch(args);
    EXPECT_TRUE(testing::recorded_argv(records() / "custom", pid));
    EXPECT_TRUE(m_sink.wait_for_count("mpv-process-removed", 1));
}

TEST_F(MediaCommandsTest, AConfiguredPathToAnotherProgramIsRefusedByName) {
    // A shell given as the player would run the script that the address names; the player of the
    // standard places must not stand in either: the user chose another program.
    const auto script = root() / "script.sh";
    const auto marker = root() / "ran";
    // The script has no execute bit, but a shell that was given its path would still run it and
    // create the marker.
    write_file(script, "touch '" + marker.string() + "'\n", 0644);
    write_fake_player(root() / "path/vlc", records(), "exit 0");
    write_fake_player(root() / "path/mpv", records(), "exit 0");
    const auto custom_records = root() / "custom-records";
    // These programs would run, so their names alone must rule them out. The missing/vlc below is
    // the opposite case, a fitting name with no file behind it.
    write_fake_player(root() / "custom/my vlc", custom_records, "exit 0");
    write_fake_player(root() / "custom/vlc.sh", custom_records, "exit 0");
    write_fake_player(root() / "custom/mpv.AppImage", custom_records, "exit 0");
    for (const std::string& other : {std::string("/bin/sh"), (root() / "custom/my vlc").string(),
                                     (root() / "custom/vlc.sh").string(), (root() / "missing/vlc").string()}) {
        SCOPED_TRACE(other);
        VlcArgs args{script.string(), other, std::nullopt, std::nullopt, std::nullopt};
        EXPECT_EQ(rejection_of([&] { commands().open_in_vlc(args, m_sink); }),
                  "Failed to launch VLC: the configured program cannot be used: " + other);
        EXPECT_EQ(commands().check_player_installed("vlc", other), Json(false));
    }
    MpvArgs mpv = mpv_args();
    mpv.path = (root() / "custom/mpv.AppImage").string();
    EXPECT_EQ(rejection_of([&] { launch(mpv); }),
              "Failed to launch MPV: the configured program cannot be used: " + mpv.path);
    EXPECT_EQ(commands().check_player_installed("mpv", mpv.path), Json(false));
    std::this_thread::sleep_for(100ms);
    // Neither the refused programs nor the working players on the search path may have run.
    EXPECT_TRUE(std::filesystem::is_empty(records()));
    EXPECT_TRUE(std::filesystem::is_empty(custom_records));
    EXPECT_FALSE(std::filesystem::exists(marker));

    struct Case {
        Player player;
        const char* path;
        bool counts;
    };
    // The last part of the path must match the player's program name or its Flatpak id exactly,
    // including case. "/x/vlc/" ends in an empty part and fails, as does "mpv-wrapper". The /x
    // paths show that the text is judged and no file is needed.
    const Case cases[] = {
        {Player::mpv, "/opt/mpv/mpv", true},    {Player::vlc, "/usr/local/bin/vlc", true},
        {Player::mpv, "/x/io.mpv.Mpv", true},   {Player::vlc, "/x/org.videolan.VLC", true},
        {Player::mpv, "/usr/bin/vlc", false},   {Player::vlc, "/bin/sh", false},
        {Player::vlc, "/x/vlc/", false},        {Player::mpv, "/x/MPV", false},
        {Player::mpv, "/x/mpv-wrapper", false}, {Player::vlc, "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_player_program(c.player, c.path), c.counts) << c.path;
}

TEST_F(MediaCommandsTest, DetectionNeedsARunnableProgram) {
    struct Case {
        const char* label;
        std::function<void()> setup;
        bool installed;
    };
    // A program on the search path must answer --version with success, while one in a standard
    // place or a Flatpak export needs no more than to be executable. So the same script with "exit
    // 1" counts as absent in path but as installed in usr/bin.
    const std::vector<Case> cases = {
        {"nothing", [] {}, false},
        {"folders named like the player",
         [this] {
             std::filesystem::create_directories(root() / "usr/bin/mpv");
             std::filesystem::create_directories(root() / "path/mpv");
             std::filesystem::create_directories(root() / "flatpak/io.mpv.Mpv");
         },
         false},
        {"file without execute bit", [this] { write_file(root() / "usr/bin/mpv", "#!/bin/sh\n", 0644); }, false},
        {"search path program whose --version fails",
         [this] { write_file(root() / "path/mpv", "#!/bin/sh\nexit 1\n", 0755); }, false},
        {"search path program whose --version hangs",
         [this] { write_file(root() / "path/mpv", "#!/bin/sh\nsleep 30\n", 0755); }, false},
        {"search path program whose --version works",
         [this] { write_file(root() / "path/mpv", "#!/bin/sh\n[ \"$1\" = --version ] && exit 0\nexit 1\n", 0755); },
         true},
        {"standard place, not run", [this] { write_file(root() / "usr/bin/mpv", "#!/bin/sh\nexit 1\n", 0755); }, true},
        {"flatpak export", [this] { write_file(root() / "flatpak/io.mpv.Mpv", "#!/bin/sh\nexit 1\n", 0755); }, true},
    };
    // Set before the first call to commands(). It cuts off the script that sleeps for 30 s, so
    // that case ends after about half a second.
    m_settings.version_limit = 500ms;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A file left by an earlier case would be found and could decide the result of the next
        // one.
        std::filesystem::remove_all(root() / "usr");
        std::filesystem::remove_all(root() / "path");
        std::filesystem::remove_all(root() / "flatpak");
        c.setup();
        EXPECT_EQ(commands().check_player_installed("mpv"), Json(c.installed));
        EXPECT_EQ(commands().check_player_installed("vlc"), Json(false));
    }
    // Names are compared exactly, so a different case, a trailing space or an empty name is
    // refused, for the check as well as for the download.
    for (const char* bad : {"VLC", "Mpv", "mpv ", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(rejection_of([&] { commands().check_player_installed(bad); }), "Unsupported player");
        EXPECT_EQ(rejection_of([&] { commands().download_player(bad); }), "Unsupported player");
    }
}

TEST_F(MediaCommandsTest, InstallRunsAptGetThroughPkexec) {
    write_fake_player(root() / "pkexec", records(), "exit 0");
    EXPECT_EQ(commands().download_player("vlc"), Json(true));
    EXPECT_EQ(first_record(), (std::vector<std::string>{"/usr/bin/apt-get", "install", "-y", "vlc"}));
    EXPECT_TRUE(m_opened.empty());
}

TEST_F(MediaCommandsTest, InstallFallsBackToTheDownloadPage) {
    struct Case {
        const char* label;
        const char* pkexec_body; // nullptr: no pkexec
        bool browser_works;
        const char* player;
        const char* text;
        const char* page;
    };
    // The call rejects even when the page opens, because the player is still not installed. The
    // text tells the two outcomes apart: finish by hand in the browser, or visit the named site
    // yourself.
    const std::vector<Case> cases = {
        {"install refused", "exit 126", true, "mpv",
         "MPV download page opened in browser. Please complete the installation manually.",
         "https://mpv.io/installation/"},
        {"no pkexec", nullptr, true, "vlc",
         "VLC download page opened in browser. Please complete the installation manually.",
         "https://www.videolan.org/vlc/download-debian.html"},
        {"no pkexec, no browser", nullptr, false, "vlc",
         "Failed to install VLC. Please install it manually from https://www.videolan.org",
         "https://www.videolan.org/vlc/download-debian.html"},
        {"install hangs, no browser", "sleep 30", false, "mpv",
         "Failed to install MPV. Please install it manually from https://mpv.io", "https://mpv.io/installation/"},
    };
    // Limits the case whose pkexec sleeps for 30 s; the time check below would fail if the call
    // waited for it to end.
    m_settings.install.install_limit = 500ms;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Without this, a case that needs pkexec to be absent would run the script of the case
        // before it.
        std::filesystem::remove(root() / "pkexec");
        if (c.pkexec_body)
            write_fake_player(root() / "pkexec", records(), c.pkexec_body);
        m_browser_works = c.browser_works;
        m_opened.clear();
        m_commands.reset();
        auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(rejection_of([&] { commands().download_player(c.player); }), c.text);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
        // The page is asked for exactly once, also when the browser fails, so a failure is not
        // retried.
        EXPECT_EQ(m_opened, std::vector<std::string>{c.page});
    }
}

} // namespace
} // namespace corvane::media
