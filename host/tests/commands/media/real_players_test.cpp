// Real mpv through open_in_mpv, and real VLC with our arguments, on a loopback stream.
#include "commands/media/child_process.hpp"
#include "commands/media/media_commands.hpp"
#include "commands/media/player_arguments.hpp"
#include "media_test_support.hpp"
#include "support/loopback_server.hpp"

#include <map>

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/socket.h>
#include <sys/un.h>

namespace corvane::media {
namespace {

using namespace std::chrono_literals;
using testing::RecordingSink;
using testing::TempDir;

// Serves one clip made by ffmpeg and keeps the headers of each request.
class LoopbackStream {
public:
    // The handler is registered before the server starts, so the first request already finds it.
    // It captures `this`, so the object must stay where it was built while the server runs.
    explicit LoopbackStream(const std::filesystem::path& clip) : m_body(testing::read_file(clip)) {
        m_server->Get("/clip.mp4", [this](const httplib::Request& req, httplib::Response& res) {
            {
                // Requests are handled on the server's threads while the test reads the list. The
                // inner block releases the lock before the body is set.
                std::lock_guard lock(m_mutex);
                // A header that was not sent is stored as an empty string, so the tests cannot
                // tell it from one sent empty.
                m_requests.push_back({req.get_header_value("User-Agent"), req.get_header_value("Referer"),
                                      req.get_header_value("Origin")});
            }
            res.set_content(m_body, "video/mp4");
        });
        m_server.start();
    }
    // Stops the server before any member is destroyed. m_mutex and m_requests are declared after
    // m_server and so are destroyed before it, and a handler still running would use them.
    ~LoopbackStream() { m_server.stop(); }

    std::string url() const { return m_server.url("/clip.mp4"); }

    struct Seen {
        std::string user_agent, referer, origin;
    };
    // Looks every 20 ms and returns a copy of the oldest entry, as a player may ask more than
    // once. The list is checked before the deadline, so even a zero limit gets one look. The lock
    // is not held during the sleep, which lets the handler add its entry.
    std::optional<Seen> first_request(std::chrono::milliseconds limit) const {
        auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            {
                std::lock_guard lock(m_mutex);
                if (!m_requests.empty())
                    return m_requests.front();
            }
            if (std::chrono::steady_clock::now() > deadline)
                return std::nullopt;
            std::this_thread::sleep_for(20ms);
        }
    }

private:
    std::string m_body;
    test::LoopbackServer m_server;
    // Mutable because first_request is const and still has to lock.
    mutable std::mutex m_mutex;
    std::vector<Seen> m_requests;
};

class RealPlayersTest : public ::testing::Test {
protected:
    // Runs once for the suite: both tests share the clip, the folders and the two environment
    // variables, which the started players inherit.
    static void SetUpTestSuite() {
        s_dir.emplace();
        const auto& root = s_dir->path();
        // mpv reads these before it plays: no window, no sound, and it keeps
        // playing until it is closed.
        testing::write_file(root / "config/mpv/mpv.conf", "vo=null\nao=null\nloop-file=inf\n");
        std::filesystem::create_directories(root / "run");
        // Sets mode 0700: the XDG rules want the runtime folder to be open to its owner only.
        std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);

        // Makes two seconds of test picture and tone: 50 frames at 25 a second, with a keyframe at
        // least every 25 frames. `+faststart` moves the MP4 index to the front, so a player can
        // begin before it has read the whole file.
        auto made = run_bounded({"/usr/bin/ffmpeg",
                                 "-v",
                                 "error",
                                 "-f",
                                 "lavfi",
                                 "-i",
                                 "testsrc=size=160x120:rate=25",
                                 "-f",
                                 "lavfi",
                                 "-i",
                                 "sine",
                                 "-t",
                                 "2",
                                 "-c:v",
                                 "libx264",
                                 "-g",
                                 "25",
                                 "-c:a",
                                 "aac",
                                 "-movflags",
                                 "+faststart",
                                 "-y",
                                 (root / "clip.mp4").string()},
                                60s);
        ASSERT_TRUE(made.succeeded()) << made.start_error << made.output;
    }
    // Destroys the folder object at the end of the suite instead of leaving it to the destruction
    // of statics at exit.
    static void TearDownTestSuite() { s_dir.reset(); }

    // Valid only between SetUpTestSuite and TearDownTestSuite, as s_dir is empty outside them.
    static const std::filesystem::path& root() { return s_dir->path(); }

    static std::optional<TempDir> s_dir;
};
std::optional<TempDir> RealPlayersTest::s_dir;

// Asks mpv's control socket for its pid; empty when it does not answer.
std::optional<std::string> ask_mpv_pid(const std::filesystem::path& socket_path) {
    // mpv opens its socket some time after it starts, so failed connects are repeated every 50 ms
    // for up to ten seconds.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // sun_path is a fixed array; snprintf stays inside it and always ends the text with NUL.
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            // mpv reads one JSON command per line, so the closing newline is needed for it to act
            // on the request.
            const std::string request = "{\"command\":[\"get_property\",\"pid\"]}\n";
            std::string reply;
            if (::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
                char buffer[512];
                // Limits each read to five seconds, so a silent player cannot hang the test.
                timeval wait{5, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
                // mpv also sends event lines on this connection, and they may arrive before the
                // answer. Only answers carry "request_id", so reading goes on until that shows up.
                while (reply.find("\"request_id\"") == std::string::npos) {
                    ssize_t n = ::read(fd, buffer, sizeof buffer);
                    // Zero means mpv closed the connection, a negative value an error or the
                    // timeout. What has arrived so far is returned.
                    if (n <= 0)
                        break;
                    reply.append(buffer, static_cast<std::size_t>(n));
                }
            }
            ::close(fd);
            // Once connected there is no second try, so this text may be empty; nullopt means that
            // no connection was made.
            return reply;
        }
        ::close(fd);
        std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
}

TEST_F(RealPlayersTest, MpvPlaysALoopbackStreamUntilItIsClosed) {
    LoopbackStream stream(root() / "clip.mp4");
    static RecordingSink sink; // mpv's watcher reports here after the test body
    MediaCommands commands(MediaSettings{}, std::make_shared<MpvProcessTable>());

    MpvArgs args{stream.url(),        "", "Loopback clip", std::nullopt, "CorvaneTest/1.0", "http://referrer.test/",
                 "http://origin.test"};
    auto pid = commands.open_in_mpv(args, sink).get<std::uint32_t>();
    // The three events must have arrived, in this order, by the time the command has returned its
    // pid.
    EXPECT_EQ(sink.names(), (std::vector<std::string>{"player-launching", "mpv-process-added", "player-launched"}));

    // Starting mpv takes time, hence the long limit. The request itself proves that the options
    // reached mpv and were understood, which the comparison of argument lists cannot show.
    auto seen = stream.first_request(20s);
    ASSERT_TRUE(seen) << "mpv never asked for the stream";
    EXPECT_EQ(seen->user_agent, "CorvaneTest/1.0");
    EXPECT_EQ(seen->referer, "http://referrer.test/");
    EXPECT_EQ(seen->origin, "http://origin.test");

    Json active = commands.get_active_mpv_processes();
    ASSERT_EQ(active.size(), 1u);
    EXPECT_EQ(active[0]["id"], pid);
    EXPECT_EQ(active[0]["title"], "Loopback clip");

    // The control socket sits in the runtime folder and is this mpv's.
    std::optional<std::filesystem::path> socket;
    for (const auto& entry : std::filesystem::directory_iterator(root() / "run")) {
        if (entry.path().filename().string().rfind("mpv-socket-", 0) == 0)
            socket = entry.path();
    }
    ASSERT_TRUE(socket);
    auto reply = ask_mpv_pid(*socket);
    ASSERT_TRUE(reply);
    // mpv reports its own pid, which ties the socket to the process that open_in_mpv returned.
    EXPECT_NE(reply->find("\"data\":" + std::to_string(pid)), std::string::npos) << *reply;

    // Still playing a second later: the clip loops until closed.
    std::this_thread::sleep_for(1s);
    // The clip lasts two seconds, so without `loop-file=inf` mpv could end by itself before the
    // close below is tested.
    ASSERT_EQ(commands.get_active_mpv_processes().size(), 1u);

    // The command answers with null. The removal is reported as an event of its own, so the test
    // waits for that before it looks at the table.
    EXPECT_EQ(commands.close_mpv_process(pid), Json(nullptr));
    ASSERT_TRUE(sink.wait_for_count("mpv-process-removed", 1));
    // Leaves time for a late "player-error"; without the pause the zero count below could hold
    // just because the event had not come yet.
    std::this_thread::sleep_for(200ms);
    auto events = sink.events();
    // Events 0 to 2 are the launch events checked above, so index 3 is the first one caused by the
    // close.
    EXPECT_EQ(events[3].payload["id"], pid);
    EXPECT_EQ(sink.count("player-error"), 0u);
    EXPECT_EQ(commands.get_active_mpv_processes(), Json::array());
    EXPECT_FALSE(std::filesystem::exists(*socket));
}

TEST_F(RealPlayersTest, VlcSendsTheHeadersOfOurArguments) {
    // VLC will not run as root: the test starts it itself as nobody.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to switch to nobody";
    LoopbackStream stream(root() / "clip.mp4");
    auto home = root() / "vlc-home";
    std::filesystem::create_directories(home);
    // 65534 is the usual uid and gid of nobody on Linux. The test runs as root and created the
    // folder, so VLC could not write to its HOME without this.
    ASSERT_EQ(::chown(home.c_str(), 65534, 65534), 0);

    VlcArgs args{stream.url(), "", "CorvaneVlc/2.0 (test)", "http://referrer.vlc/", "http://origin.test"};
    // runuser changes the user and env sets HOME for VLC. The dummy interface and outputs need no
    // screen or sound device, and `--play-and-exit` ends VLC after the clip, so the bounded run
    // can finish.
    std::vector<std::string> argv = {"/usr/sbin/runuser",
                                     "-u",
                                     "nobody",
                                     "--",
                                     "/usr/bin/env",
                                     "HOME=" + home.string(),
                                     "/usr/bin/vlc",
                                     "-I",
                                     "dummy",
                                     "--play-and-exit",
                                     "--vout",
                                     "dummy",
                                     "--aout",
                                     "dummy"};
    // Appended in their own order, because the user agent option must stay behind the address it
    // belongs to.
    for (auto& a : build_vlc_arguments(args))
        argv.push_back(a);
    auto outcome = run_bounded(argv, 60s);
    ASSERT_TRUE(outcome.started) << outcome.start_error;
    EXPECT_TRUE(outcome.succeeded()) << outcome.output;

    // VLC has already ended, so its request is in the list by now and a short limit is enough.
    auto seen = stream.first_request(1s);
    ASSERT_TRUE(seen) << outcome.output;
    EXPECT_EQ(seen->user_agent, "CorvaneVlc/2.0 (test)");
    EXPECT_EQ(seen->referer, "http://referrer.vlc/");
    // The origin was set in `args`, but build_vlc_arguments leaves it out, so the server sees no
    // such header and stores "".
    EXPECT_EQ(seen->origin, "");
}

} // namespace
} // namespace corvane::media
