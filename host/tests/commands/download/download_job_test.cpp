#include "channel/command_error.hpp"
#include "commands/download/active_downloads.hpp"
#include "commands/download/download_job.hpp"
#include "commands/download/install.hpp"
#include "core/handle.hpp"
#include "support/loopback_server.hpp"
#include "test_support.hpp"

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvane::download {
namespace {

using corvane::test::progress_event;
using corvane::test::read_file;
using corvane::test::RecordingSink;
using corvane::test::statuses;
using corvane::test::TempDir;
using corvane::test::write_file;
using namespace std::chrono_literals;

std::string make_body(std::size_t size) {
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        body[i] = static_cast<char>('a' + i % 26);
    return body;
}

// A loopback server with the routes the cases need.
class FixtureServer {
public:
    FixtureServer() {
        m_server->Get("/len/(.*)", [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(m_mutex);
                m_last_headers = req.headers;
            }
            res.set_content(m_body, "video/mp4");
        });
        m_server->Get("/big.mp4", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(m_big_body, "video/mp4");
        });
        m_server->Get("/empty.mp4",
                      [](const httplib::Request&, httplib::Response& res) { res.set_content("", "video/mp4"); });
        // Close-delimited: neither a length nor chunks.
        m_server->Get("/nolen.mp4", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider("video/mp4", [this](std::size_t, httplib::DataSink& sink) {
                sink.write(m_body.data(), m_body.size());
                sink.done();
                return true;
            });
        });
        m_server->Get("/chunked.mp4", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("video/mp4", [this](std::size_t offset, httplib::DataSink& sink) {
                if (offset >= m_body.size()) {
                    sink.done();
                    return true;
                }
                return sink.write(m_body.data() + offset, std::min<std::size_t>(4096, m_body.size() - offset));
            });
        });
        m_server->Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.status = std::stoi(req.matches[1]);
            res.set_content("refused", "text/plain");
        });
        m_server->Get("/redirect.mkv",
                      [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/len/target.mkv"); });
        m_server->Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
        // 1 KiB every 20 ms, for a few seconds at most.
        m_server->Get("/drip.mp4", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("video/mp4", [this](std::size_t offset, httplib::DataSink& sink) {
                if (m_stopping || offset >= 256 * 1024) {
                    sink.done();
                    return true;
                }
                std::this_thread::sleep_for(20ms);
                const std::string piece(1024, 'd');
                return sink.write(piece.data(), piece.size());
            });
        });
        // One piece, then silence until the server stops or 15 s pass.
        m_server->Get("/stall.mp4", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(1 << 20, "video/mp4",
                                     [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         if (offset == 0) {
                                             const std::string piece(1000, 's');
                                             return sink.write(piece.data(), piece.size());
                                         }
                                         for (int i = 0; i < 750 && !m_stopping && sink.is_writable(); ++i)
                                             std::this_thread::sleep_for(20ms);
                                         return false;
                                     });
        });
        // Announces 100000 bytes, sends 30000 and closes.
        m_server->Get("/cut.mp4", [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(100000, "video/mp4", [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                if (offset >= 30000)
                    return false;
                const std::string piece(30000, 'c');
                return sink.write(piece.data(), piece.size());
            });
        });
        // 1000 bytes, then the rest once the test opens the gate (10 s at most).
        m_server->Get("/gate.mp4", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("video/mp4", [this](std::size_t offset, httplib::DataSink& sink) {
                if (offset == 0)
                    return sink.write(m_body.data(), 1000);
                for (int i = 0; i < 500 && !m_gate_open && !m_stopping; ++i)
                    std::this_thread::sleep_for(20ms);
                sink.write(m_body.data() + 1000, m_body.size() - 1000);
                sink.done();
                return true;
            });
        });
        // 1000 bytes, then the connection is cut once the test opens the gate.
        m_server->Get("/gate-cut.mp4", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("video/mp4", [this](std::size_t offset, httplib::DataSink& sink) {
                if (offset == 0)
                    return sink.write(m_body.data(), 1000);
                for (int i = 0; i < 500 && !m_gate_open && !m_stopping; ++i)
                    std::this_thread::sleep_for(20ms);
                return false;
            });
        });
        m_server->set_keep_alive_timeout(1);
        m_server.start();
    }

    ~FixtureServer() {
        m_stopping = true;
        m_server.stop();
    }

    std::string url(const std::string& path) const { return m_server.url(path); }
    void open_gate() { m_gate_open = true; }
    const std::string& body() const { return m_body; }
    const std::string& big_body() const { return m_big_body; }
    httplib::Headers last_headers() {
        std::lock_guard lock(m_mutex);
        return m_last_headers;
    }

private:
    corvane::test::LoopbackServer m_server;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_gate_open{false};
    const std::string m_body = make_body(100 * 1024);
    const std::string m_big_body = make_body(4 * 1024 * 1024);
    std::mutex m_mutex;
    httplib::Headers m_last_headers;
};

// Answers one request with a declared length of 8 MiB, sends 4 MiB of it and,
// once the test says so, resets the connection, as a server that fails
// mid-film does.
class ResettingServer {
public:
    static constexpr std::size_t SENT = 4 * 1024 * 1024;

    ResettingServer() {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 1);
        socklen_t size = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~ResettingServer() {
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }
    ResettingServer(const ResettingServer&) = delete;
    ResettingServer& operator=(const ResettingServer&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/reset.mp4"; }
    void reset() { m_reset = true; }

private:
    void serve() {
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        std::string request;
        char buffer[4096];
        for (ssize_t n; request.find("\r\n\r\n") == std::string::npos && (n = ::read(client, buffer, sizeof buffer)) > 0;)
            request.append(buffer, static_cast<std::size_t>(n));
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: " +
                                 std::to_string(2 * SENT) + "\r\n\r\n";
        const std::string body = head + std::string(SENT, 'r');
        for (std::size_t sent = 0; sent < body.size();) {
            const ssize_t n = ::send(client, body.data() + sent, body.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<std::size_t>(n);
        }
        // A reset drops what the client has not read yet: the test waits until it has.
        for (int i = 0; i < 1000 && !m_reset; ++i)
            std::this_thread::sleep_for(10ms);
        const linger reset{1, 0};
        ::setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(client);
    }

    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_reset{false};
    std::thread m_thread;
};

class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv("http_proxy");
        ::unsetenv("HTTP_PROXY");
        ::unsetenv("https_proxy");
        ::unsetenv("all_proxy");
        m_places.home = m_root.path() / "home";
        m_places.rows = DownloadRows(m_db.file());
        m_places.record = DownloadRecord(m_root.path() / "config" / DOWNLOAD_RECORD_FILE);
        m_places.own_folder = m_root.path() / "config";
        std::filesystem::create_directories(m_places.home);
        install_download_commands(m_commands, m_places);
    }

    DownloadArgs args(const std::string& path, const std::string& title = "Film", const std::string& id = "d1") {
        return DownloadArgs{m_server.url(path), id, m_folder.path().string(), title};
    }

    // Runs the command through its entry and gives back its answer or its
    // rejection text.
    std::pair<bool, std::string> call(const DownloadArgs& a) {
        const Json payload{
            {"url", a.url}, {"downloadId", a.download_id}, {"folderPath", a.folder_path}, {"title", a.title}};
        try {
            return {true, m_commands.invoke("download_content", payload, m_sink).get<std::string>()};
        } catch (const CommandError& error) {
            return {false, error.what()};
        }
    }

    // Runs the download in a child process, which the test kills as the
    // program would be killed.
    pid_t download_in_child(const DownloadArgs& a) {
        const pid_t child = ::fork();
        if (child == 0) {
            RecordingSink sink;
            DownloadOptions options;
            options.places = m_places;
            try {
                run_download(a, sink, options);
            } catch (...) {
            }
            ::_exit(0);
        }
        return child;
    }

    std::string path_in_folder(const std::string& name) const { return (m_folder.path() / name).string(); }

    // Waits (10 s at most) until the folder holds exactly these names, the last
    // of them with at least `bytes` bytes.
    bool folder_reaches(const std::vector<std::string>& names, std::uintmax_t bytes) const {
        for (int i = 0; i < 500; ++i) {
            std::error_code ec;
            if (m_folder.names() == names && std::filesystem::file_size(m_folder.path() / names.back(), ec) >= bytes &&
                !ec)
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    FixtureServer m_server;
    TempDir m_folder;
    TempDir m_root;
    corvane::test::DownloadsDatabase m_db{m_root.path() / "database.db"};
    DownloadPlaces m_places;
    RecordingSink m_sink;
    CommandTable m_commands;

    Json cancel(const std::string& id) {
        return m_commands.invoke("cancel_download", Json{{"downloadId", id}}, m_sink);
    }
};

TEST_F(DownloadTest, WithLengthStreamsProgressAndCompletes) {
    const auto [ok, answer] = call(args("/len/123.MKV?token=x", "  Film: Part 2?  "));
    const std::string target = path_in_folder("Film_ Part 2_.MKV");
    ASSERT_TRUE(ok) << answer;
    EXPECT_EQ(answer, target);
    EXPECT_EQ(read_file(target), m_server.body());
    EXPECT_EQ(m_folder.names(), std::vector<std::string>{"Film_ Part 2_.MKV"});

    const auto events = m_sink.payloads();
    for (const auto& name : m_sink.names())
        EXPECT_EQ(name, "download-progress");
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().dump(), progress_event("d1", 0.0, 0, nullptr, "downloading", target, nullptr).dump());
    const std::uint64_t total = m_server.body().size();
    EXPECT_EQ(events.back().dump(), progress_event("d1", 100.0, total, total, "completed", target, nullptr).dump());
    double last = -5.0;
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        const auto& e = events[i];
        EXPECT_EQ(e.at("status"), "downloading");
        EXPECT_EQ(e.at("total_bytes"), total);
        const double progress = e.at("progress").get<double>();
        EXPECT_GE(progress - last, 2.0);
        EXPECT_DOUBLE_EQ(progress, e.at("downloaded_bytes").get<double>() / static_cast<double>(total) * 100.0);
        last = progress;
    }

    const auto headers = m_server.last_headers();
    auto header = [&](const char* key) {
        auto found = headers.find(key);
        return found == headers.end() ? std::string() : found->second;
    };
    EXPECT_EQ(header("Accept"), "video/mp4,video/*,*/*");
    EXPECT_EQ(header("Accept-Language"), "pt-BR,pt;q=0.9,en;q=0.8");
    EXPECT_EQ(header("User-Agent"), "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                                    "Chrome/120.0.0.0 Safari/537.36");
}

TEST_F(DownloadTest, LargeBodyIsThinnedToTwoPointSteps) {
    const auto [ok, answer] = call(args("/big.mp4"));
    ASSERT_TRUE(ok) << answer;
    const auto events = m_sink.payloads();
    // First, about fifty steps, completed.
    EXPECT_LE(events.size(), 53u);
    EXPECT_GE(events.size(), 40u);
    EXPECT_EQ(read_file(answer).size(), m_server.big_body().size());
}

TEST_F(DownloadTest, WithoutLengthSendsExactlyThreeEvents) {
    for (const char* path : {"/nolen.mp4", "/chunked.mp4"}) {
        SCOPED_TRACE(path);
        RecordingSink sink;
        const std::string id = path;
        const std::string answer = run_download(args(path, "No length " + id.substr(1, 4), id), sink);
        EXPECT_EQ(read_file(answer), m_server.body());
        const auto events = sink.payloads();
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(statuses(events), (std::vector<std::string>{"downloading", "downloading", "completed"}));
        EXPECT_EQ(events[1].at("progress").dump(), "0.0");
        EXPECT_EQ(events[1].at("total_bytes"), nullptr);
        EXPECT_GT(events[1].at("downloaded_bytes").get<std::uint64_t>(), 0u);
        const std::uint64_t total = m_server.body().size();
        EXPECT_EQ(events[2].dump(), progress_event(id, 100.0, total, total, "completed", answer, nullptr).dump());
    }
}

TEST_F(DownloadTest, EmptyBodyCompletesWithEmptyFile) {
    const auto [ok, answer] = call(args("/empty.mp4", ""));
    ASSERT_TRUE(ok) << answer;
    EXPECT_EQ(answer, path_in_folder(".mp4"));
    EXPECT_EQ(read_file(answer), "");
    EXPECT_EQ(statuses(m_sink.payloads()), (std::vector<std::string>{"downloading", "completed"}));
    EXPECT_EQ(m_sink.payloads().back().dump(), progress_event("d1", 100.0, 0, 0, "completed", answer, nullptr).dump());
}

TEST_F(DownloadTest, FailedStatusesLeaveExistingFileUntouched) {
    const struct {
        int code;
        std::string message;
    } cases[] = {
        {401, "Acesso negado (401 Unauthorized) — verifique se o stream requer autenticação"},
        {403, "Acesso proibido (403 Forbidden) — o servidor bloqueou o download"},
        {404, "Stream não encontrado (404) — o link pode ter expirado"},
        {429, "Muitas requisições (429) — aguarde antes de tentar novamente"},
        {502, "Servidor indisponível (502) — tente novamente em breve"},
        {503, "Servidor indisponível (503) — tente novamente em breve"},
        {418, "Erro HTTP 418 — I'm a teapot"},
        {500, "Erro HTTP 500 — Internal Server Error"},
    };
    write_file(m_folder.path() / "Film.mp4", "older film");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        RecordingSink sink;
        try {
            run_download(args("/status/" + std::to_string(c.code)), sink);
            ADD_FAILURE() << "download answered";
        } catch (const CommandError& error) {
            EXPECT_EQ(error.what(), c.message);
        }
        const auto events = sink.payloads();
        ASSERT_EQ(events.size(), 2u);
        // The first event names the free name the download had reserved.
        EXPECT_EQ(events[0].at("file_path"), path_in_folder("Film (2).mp4"));
        EXPECT_EQ(events[1].dump(), progress_event("d1", 0.0, 0, nullptr, "failed", nullptr, c.message).dump());
        EXPECT_EQ(m_folder.names(), std::vector<std::string>{"Film.mp4"});
        EXPECT_EQ(read_file(m_folder.path() / "Film.mp4"), "older film");
    }
}

TEST_F(DownloadTest, TakenNamesGetACounterAndAreNeverOverwritten) {
    write_file(m_folder.path() / "Film.mp4", "older film");
    // Two at once: each must end in a file of its own.
    auto first = std::async(std::launch::async, [&] {
        RecordingSink sink;
        return run_download(args("/len/a.mp4", "Film", "a"), sink);
    });
    auto second = std::async(std::launch::async, [&] {
        RecordingSink sink;
        return run_download(args("/len/b.mp4", "Film", "b"), sink);
    });
    std::vector<std::string> answers = {first.get(), second.get()};
    std::sort(answers.begin(), answers.end());
    EXPECT_EQ(answers, (std::vector<std::string>{path_in_folder("Film (2).mp4"), path_in_folder("Film (3).mp4")}));
    EXPECT_EQ(m_folder.names(), (std::vector<std::string>{"Film (2).mp4", "Film (3).mp4", "Film.mp4"}));
    EXPECT_EQ(read_file(m_folder.path() / "Film.mp4"), "older film");
    EXPECT_EQ(read_file(answers[0]), m_server.body());
    EXPECT_EQ(read_file(answers[1]), m_server.body());
}

TEST_F(DownloadTest, FollowsRedirectsButNotEndlessly) {
    const auto [ok, answer] = call(args("/redirect.mkv"));
    ASSERT_TRUE(ok) << answer;
    EXPECT_EQ(answer, path_in_folder("Film.mkv"));
    EXPECT_EQ(read_file(answer), m_server.body());

    RecordingSink sink;
    EXPECT_THROW(run_download(args("/loop", "Loop", "loop"), sink), CommandError);
    EXPECT_EQ(statuses(sink.payloads()), (std::vector<std::string>{"downloading", "failed"}));
    EXPECT_EQ(m_folder.names(), std::vector<std::string>{"Film.mkv"});
}

TEST_F(DownloadTest, RequestFailuresSendFailedWithTheClientText) {
    // A port nobody listens on, and schemes that must never be read.
    const std::string closed = [] {
        // Bound but never listening, so connections are refused.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t size = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
        ::close(fd);
        return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x.mp4";
    }();
    for (const std::string& url : {closed, std::string("file:///etc/hostname"), std::string("")}) {
        SCOPED_TRACE(url);
        RecordingSink sink;
        std::string text;
        try {
            run_download(DownloadArgs{url, "r", m_folder.path().string(), "Refused"}, sink);
        } catch (const CommandError& error) {
            text = error.what();
        }
        EXPECT_FALSE(text.empty());
        const auto events = sink.payloads();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[1].dump(), progress_event("r", 0.0, 0, nullptr, "failed", nullptr, text).dump());
        EXPECT_TRUE(m_folder.names().empty());
    }
}

TEST_F(DownloadTest, CancelDuringDripRemovesEverything) {
    auto running = std::async(std::launch::async, [&] { return call(args("/drip.mp4", "Drip", "drip")); });
    ASSERT_TRUE(m_sink.wait_for_count(2));
    EXPECT_TRUE(ActiveDownloads::instance().contains("drip"));
    EXPECT_EQ(cancel("drip"), nullptr);
    EXPECT_EQ(cancel("drip"), nullptr);
    ASSERT_EQ(running.wait_for(5s), std::future_status::ready);
    const auto [ok, text] = running.get();
    EXPECT_FALSE(ok);
    EXPECT_EQ(text, "Download cancelado");
    EXPECT_EQ(m_sink.payloads().back().dump(),
              progress_event("drip", 0.0, 0, nullptr, "cancelled", nullptr, nullptr).dump());
    const auto seen = statuses(m_sink.payloads());
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "cancelled"), 1);
    EXPECT_TRUE(m_folder.names().empty());
    EXPECT_TRUE(m_places.record.parts().empty());
    EXPECT_FALSE(ActiveDownloads::instance().contains("drip"));
}

// Cancels its download as soon as the whole body has been written.
class CancelAtLastPiece : public corvane::test::RecordingSink {
public:
    void emit(std::string_view name, const Json& payload) override {
        RecordingSink::emit(name, payload);
        if (payload.at("status") == "downloading" && payload.at("progress").is_number() &&
            payload.at("progress").get<double>() >= 100.0)
            ActiveDownloads::instance().cancel(payload.at("download_id").get<std::string>());
    }
};

TEST_F(DownloadTest, AFlagSetWhenTheBodyEndsDiscardsTheFile) {
    CancelAtLastPiece sink;
    std::string text;
    try {
        run_download(args("/len/late.mp4", "Late", "late"), sink, DownloadOptions{});
    } catch (const CommandError& error) {
        text = error.what();
    }
    EXPECT_EQ(text, "Download cancelado");
    EXPECT_EQ(sink.payloads().back().at("status"), "cancelled");
    EXPECT_TRUE(m_folder.names().empty());
    EXPECT_FALSE(ActiveDownloads::instance().contains("late"));
}

TEST_F(DownloadTest, CancelIsHonouredWhileTheServerIsSilent) {
    auto running = std::async(std::launch::async, [&] { return call(args("/stall.mp4", "Stall", "stall")); });
    ASSERT_TRUE(m_sink.wait_for_count(2));
    const auto asked = std::chrono::steady_clock::now();
    cancel("stall");
    ASSERT_EQ(running.wait_for(4s), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 3s);
    EXPECT_EQ(running.get().second, "Download cancelado");
    EXPECT_EQ(m_sink.payloads().back().dump(),
              progress_event("stall", 0.0, 0, 1 << 20, "cancelled", nullptr, nullptr).dump());
    EXPECT_TRUE(m_folder.names().empty());
}

TEST_F(DownloadTest, IdleTimeoutFailsAndRemovesThePartialFile) {
    DownloadOptions options;
    options.idle_timeout_seconds = 1;
    std::string text;
    try {
        run_download(args("/stall.mp4", "Idle", "idle"), m_sink, options);
    } catch (const CommandError& error) {
        text = error.what();
    }
    EXPECT_EQ(text.rfind("Erro ao receber dados: ", 0), 0u) << text;
    EXPECT_NE(text.find("too slow"), std::string::npos) << text;
    const auto last = m_sink.payloads().back();
    EXPECT_EQ(last.dump(), progress_event("idle", 0.0, 1000, 1 << 20, "failed", nullptr, text).dump());
    EXPECT_TRUE(m_folder.names().empty());
}

TEST_F(DownloadTest, CutMidBodyIsAFailureNotACompletion) {
    const auto [ok, text] = call(args("/cut.mp4", "Cut", "cut"));
    EXPECT_FALSE(ok);
    EXPECT_EQ(text.rfind("Erro ao receber dados: ", 0), 0u) << text;
    const auto events = m_sink.payloads();
    const auto seen = statuses(events);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "completed"), 0);
    EXPECT_EQ(events.back().dump(), progress_event("cut", 0.0, 30000, 100000, "failed", nullptr, text).dump());
    EXPECT_TRUE(m_folder.names().empty());
}

TEST_F(DownloadTest, WriteFailureIsReportedAndCleanedUp) {
    // A file size limit stands in for a full disk: writes past it fail with EFBIG.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tight = saved;
    tight.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    const auto [ok, text] = call(args("/len/full.mp4", "Full", "full"));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_FALSE(ok);
    EXPECT_EQ(text, "File too large (os error 27)");
    const auto last = m_sink.payloads().back();
    EXPECT_EQ(last.at("status"), "failed");
    EXPECT_EQ(last.at("error"), text);
    EXPECT_EQ(last.at("file_path"), nullptr);
    EXPECT_TRUE(m_folder.names().empty());
}

TEST_F(DownloadTest, FolderIsCreatedOrRefused) {
    const auto nested = m_folder.path() / "a" / "b";
    const std::string answer =
        run_download(DownloadArgs{m_server.url("/len/x.mp4"), "n", nested.string(), "Nested"}, m_sink);
    EXPECT_EQ(answer, (nested / "Nested.mp4").string());

    // A file where the folder should be: the request still goes, the file cannot be made.
    const auto blocker = m_folder.path() / "blocker";
    write_file(blocker, "x");
    RecordingSink sink;
    std::string text;
    try {
        run_download(DownloadArgs{m_server.url("/len/x.mp4"), "f", blocker.string(), "Film"}, sink);
    } catch (const CommandError& error) {
        text = error.what();
    }
    EXPECT_EQ(text, "Not a directory (os error 20)");
    const auto events = sink.payloads();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].at("file_path"), (blocker / "Film.mp4").string());
    EXPECT_EQ(events[1].dump(), progress_event("f", 0.0, 0, nullptr, "failed", nullptr, text).dump());
    EXPECT_EQ(read_file(blocker), "x");
}

TEST_F(DownloadTest, RelativeFoldersAreRefusedBeforeAnythingIsWritten) {
    // The test runs in a folder of its own, so nothing lands in the build tree.
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(m_folder.path());
    for (const std::string folder : {"", "relative", "./here", "sub/dir", "~/Downloads"}) {
        SCOPED_TRACE(folder);
        RecordingSink sink;
        const auto [ok, text] = [&]() -> std::pair<bool, std::string> {
            try {
                return {true, run_download(DownloadArgs{m_server.url("/len/x.mp4"), "r", folder, "Film"}, sink)};
            } catch (const CommandError& error) {
                return {false, error.what()};
            }
        }();
        EXPECT_FALSE(ok);
        EXPECT_EQ(text, "forbidden path: " + folder);
        EXPECT_TRUE(sink.payloads().empty());
    }
    std::filesystem::current_path(cwd);
    EXPECT_TRUE(std::filesystem::is_empty(m_folder.path()));
}

TEST_F(DownloadTest, TheFinalNameIsTakenOnlyOnceTheBodyIsWhole) {
    m_db.add("g", "downloading");
    auto running = std::async(std::launch::async, [&] { return call(args("/gate.mp4", "Gate", "g")); });
    // While the body arrives only the partial file exists, and the row says where the film goes.
    EXPECT_TRUE(folder_reaches({"Gate.mp4.part"}, 1000));
    EXPECT_EQ(m_db.value("SELECT file_path FROM downloads WHERE download_id = 'g'"), path_in_folder("Gate.mp4"));
    EXPECT_EQ(m_places.record.parts(), std::vector<std::string>{path_in_folder("Gate.mp4.part")});
    // A file that takes the name meanwhile is never replaced.
    write_file(m_folder.path() / "Gate.mp4", "taken meanwhile");
    m_server.open_gate();
    const auto [ok, answer] = running.get();
    ASSERT_TRUE(ok) << answer;
    EXPECT_EQ(answer, path_in_folder("Gate (2).mp4"));
    EXPECT_EQ(read_file(answer), m_server.body());
    EXPECT_EQ(read_file(m_folder.path() / "Gate.mp4"), "taken meanwhile");
    EXPECT_EQ(m_folder.names(), (std::vector<std::string>{"Gate (2).mp4", "Gate.mp4"}));
    EXPECT_EQ(m_sink.payloads().back().at("file_path"), answer);
    EXPECT_EQ(m_db.value("SELECT file_path FROM downloads WHERE download_id = 'g'"), answer);
    // The host's record holds the film it saved, not the file that took the plain name.
    EXPECT_TRUE(m_places.record.holds_file(answer));
    EXPECT_FALSE(m_places.record.holds_file(path_in_folder("Gate.mp4")));
    EXPECT_TRUE(m_places.record.parts().empty());
    // With what tells this very file from another one saved there later.
    struct stat info {};
    ASSERT_EQ(::stat(answer.c_str(), &info), 0);
    EXPECT_EQ(m_places.record.saved_file(answer)->identity, FileIdentity::of(info));
}

TEST_F(DownloadTest, ADownloadTheRecordCannotTakeMakesNoFileAndSaysWhatIsInTheWay) {
    namespace fs = std::filesystem;
    const fs::path config = m_root.path() / "config";
    const fs::path record = config / DOWNLOAD_RECORD_FILE;
    const fs::path lock = config / (std::string(DOWNLOAD_RECORD_FILE) + ".lock");
    write_file(m_root.path() / "plain", "");
    write_file(m_root.path() / "elsewhere", "");
    struct Case {
        const char* what;
        std::function<fs::path()> block; // puts it in the way; gives the record's path
        std::string text;
    };
    const std::string prefix = "Não foi possível usar o registro de downloads: ";
    const Case cases[] = {
        {"a folder", [&] { fs::create_directories(record / "inside"); return record; },
         prefix + record.string() + " é uma pasta, não um arquivo"},
        {"a link", [&] { fs::create_directories(config); fs::create_symlink(m_root.path() / "elsewhere", record);
                         return record; },
         prefix + record.string() + " é um link simbólico, não um arquivo"},
        {"a pipe", [&] { fs::create_directories(config); ::mkfifo(record.c_str(), 0600); return record; },
         prefix + record.string() + " não é um arquivo comum"},
        {"a folder as the lock", [&] { fs::create_directories(lock); return record; },
         prefix + lock.string() + " é uma pasta, não um arquivo"},
        {"a file as the folder", [&] { return m_root.path() / "plain" / DOWNLOAD_RECORD_FILE; },
         prefix + (m_root.path() / "plain" / DOWNLOAD_RECORD_FILE).string() + ": Not a directory (os error 20)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(config);
        RecordingSink sink;
        DownloadOptions options;
        options.places = m_places;
        options.places.record = DownloadRecord(c.block());
        std::string text;
        try {
            run_download(args("/len/x.mp4", "Unkept"), sink, options);
        } catch (const CommandError& error) {
            text = error.what();
        }
        EXPECT_EQ(text, c.text);
        ASSERT_FALSE(sink.payloads().empty());
        EXPECT_EQ(sink.payloads().back().at("status"), "failed");
        EXPECT_EQ(sink.payloads().back().at("error"), c.text);
        EXPECT_TRUE(m_folder.names().empty());
    }
}

TEST_F(DownloadTest, SystemAndHiddenFoldersAreRefusedBeforeAnythingIsWritten) {
    namespace fs = std::filesystem;
    const fs::path home = m_places.home;
    fs::create_directories(home / ".ssh");
    fs::create_directory_symlink(home / ".ssh", m_folder.path() / "innocent");
    struct Case {
        fs::path folder;
        std::string refused; // the folder named in the text
        const char* kind;
    };
    const Case cases[] = {
        {"/proc/self/cwd", "/proc/self/cwd", " (pasta do sistema)"},
        {"/dev/shm/corvane", "/dev/shm/corvane", " (pasta do sistema)"},
        {"/sys/kernel", "/sys/kernel", " (pasta do sistema)"},
        {home / ".ssh", (home / ".ssh").string(), " (pasta oculta)"},
        {home / ".config" / "new", (home / ".config" / "new").string(), " (pasta oculta)"},
        {home / "Videos" / ".." / ".ssh", (home / ".ssh").string(), " (pasta oculta)"},
        {m_folder.path() / "innocent", (home / ".ssh").string(), " (pasta oculta)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const auto [ok, text] = call(DownloadArgs{m_server.url("/len/x.mp4"), "h", c.folder.string(), "x"});
        EXPECT_FALSE(ok);
        EXPECT_EQ(text, "Pasta não permitida para downloads: " + c.refused + c.kind);
    }
    EXPECT_TRUE(fs::is_empty(home / ".ssh"));
    EXPECT_FALSE(fs::exists(home / ".config"));
    EXPECT_FALSE(fs::exists(home / "Videos"));
    EXPECT_TRUE(m_sink.payloads().empty());

    // Any other folder the user can write stays open, home itself and new folders in it included.
    for (const fs::path& folder : {home, home / "Videos" / "Films", m_folder.path()}) {
        SCOPED_TRACE(folder);
        const auto [ok, answer] = call(DownloadArgs{m_server.url("/len/x.mp4"), "ok", folder.string(), "Film"});
        ASSERT_TRUE(ok) << answer;
        EXPECT_EQ(fs::path(answer).parent_path(), folder);
    }
}

// The program's own folder holds the database and the record: a download
// into it, or a folder made below it, would leave every later download
// unable to write the record.
TEST_F(DownloadTest, TheProgramsOwnFolderIsRefusedHoweverItIsNamed) {
    namespace fs = std::filesystem;
    const fs::path own = m_root.path() / "config";
    ASSERT_EQ(m_places.record.add_files(std::vector<std::string>{}), 0);
    fs::create_directories(own / "webview");
    fs::create_directory_symlink(own, m_folder.path() / "shortcut");
    const std::vector<std::string> before = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(own))
            names.push_back(entry.path().string());
        std::sort(names.begin(), names.end());
        return names;
    }();
    struct Case {
        fs::path folder;
        fs::path refused; // the folder named in the text
    };
    const Case cases[] = {
        {own, own},
        {own.string() + "/", own.string() + "/"},
        {own / "download-files.tmp", own / "download-files.tmp"},
        {own / "webview", own / "webview"},
        {own / "new" / "deeper", own / "new" / "deeper"},
        {m_root.path() / "elsewhere" / ".." / "config" / "x", own / "x"},
        {m_folder.path() / "shortcut", own},
        {m_folder.path() / "shortcut" / "new", own / "new"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const auto [ok, text] = call(DownloadArgs{m_server.url("/len/x.mp4"), "o", c.folder.string(), "x"});
        EXPECT_FALSE(ok);
        EXPECT_EQ(text, "Pasta não permitida para downloads: " + c.refused.string() + " (pasta do próprio programa)");
    }
    std::vector<std::string> after;
    for (const auto& entry : fs::recursive_directory_iterator(own))
        after.push_back(entry.path().string());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, before);
    EXPECT_TRUE(m_sink.payloads().empty());

    // Its parent and a sibling whose name merely begins the same stay open, and downloads still work.
    for (const fs::path& folder : {m_root.path(), m_root.path() / "config-films", m_folder.path()}) {
        SCOPED_TRACE(folder);
        const auto [ok, answer] = call(DownloadArgs{m_server.url("/len/x.mp4"), "ok", folder.string(), "Film"});
        ASSERT_TRUE(ok) << answer;
        EXPECT_EQ(fs::path(answer).parent_path(), folder);
        EXPECT_TRUE(m_places.record.holds_file(answer));
    }
}

// An earlier version made the folder a download asked for in the record's
// temporary file's place. An empty one is passed; one holding anything is left.
TEST_F(DownloadTest, AnEmptyFolderInTheRecordsTemporaryPlaceIsStepped) {
    namespace fs = std::filesystem;
    const fs::path temporary = m_root.path() / "config" / (std::string(DOWNLOAD_RECORD_FILE) + ".tmp");
    fs::create_directories(temporary / "inside");
    const auto [refused, text] = call(args("/len/x.mp4", "Blocked", "b"));
    EXPECT_FALSE(refused);
    EXPECT_EQ(text, "Não foi possível usar o registro de downloads: " + temporary.string() +
                        " é uma pasta, não um arquivo");
    EXPECT_TRUE(fs::is_directory(temporary / "inside"));

    fs::remove(temporary / "inside");
    const auto [ok, answer] = call(args("/len/x.mp4", "Freed", "f"));
    ASSERT_TRUE(ok) << answer;
    EXPECT_EQ(read_file(answer), m_server.body());
    EXPECT_TRUE(m_places.record.holds_file(answer));
    EXPECT_FALSE(fs::exists(temporary));
}

TEST_F(DownloadTest, AKilledDownloadIsCleanedAtTheNextStart) {
    namespace fs = std::filesystem;
    m_db.add("k", "downloading");
    // The download runs in a child process that is killed mid-body, as the
    // program would be.
    const pid_t child = download_in_child(args("/gate.mp4", "Killed", "k"));
    ASSERT_GE(child, 0);
    const bool started = folder_reaches({"Killed.mp4.part"}, 1000);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_TRUE(started);
    EXPECT_EQ(m_folder.names(), std::vector<std::string>{"Killed.mp4.part"});

    // A download of a second instance, still running, holds its partial file.
    m_db.add("live", "downloading");
    auto live = std::async(std::launch::async, [&] { return call(args("/gate.mp4", "Live", "live")); });
    ASSERT_TRUE(folder_reaches({"Killed.mp4.part", "Live.mp4.part"}, 1000));
    // Rows of other states are left, and so is what the host never made: an
    // unlocked partial file and an empty film at a pending row's path.
    write_file(m_folder.path() / "Done.mp4", "done");
    m_db.add("done", "completed", path_in_folder("Done.mp4"));
    write_file(m_folder.path() / "Old.mp4", "");
    write_file(m_folder.path() / "Old.mp4.part", "old");
    m_db.add("old", "pending", path_in_folder("Old.mp4"));
    m_db.add("bare", "downloading");

    EXPECT_EQ(clean_interrupted_downloads(m_places), 3u);
    EXPECT_EQ(m_folder.names(), (std::vector<std::string>{"Done.mp4", "Live.mp4.part", "Old.mp4", "Old.mp4.part"}));
    EXPECT_EQ(m_places.record.parts(), std::vector<std::string>{path_in_folder("Live.mp4.part")});
    for (const char* id : {"k", "old", "bare"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(
            m_db.value(std::string("SELECT status || ': ' || error_message FROM downloads WHERE download_id = '") + id +
                       "'"),
            "failed: Download interrompido: o programa foi encerrado antes do fim");
    }
    EXPECT_EQ(m_db.value("SELECT status FROM downloads WHERE download_id = 'live'"), "downloading");
    EXPECT_EQ(m_db.value("SELECT status FROM downloads WHERE download_id = 'done'"), "completed");
    // The live download ends whole, and a fresh download of the killed title takes the plain name again.
    m_server.open_gate();
    EXPECT_EQ(live.get().second, path_in_folder("Live.mp4"));
    const auto [ok, answer] = call(args("/gate.mp4", "Killed", "k2"));
    EXPECT_EQ(answer, path_in_folder("Killed.mp4"));
}

// Whether process `pid` waits for a flock another process holds.
bool waits_for_a_lock(pid_t pid) {
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, arrow, kind, mode, access, owner;
        if (fields >> number >> arrow >> kind >> mode >> access >> owner && arrow == "->" && kind == "FLOCK" &&
            owner == std::to_string(pid))
            return true;
    }
    return false;
}

// The program killed at the worst moment: while the host's record is being
// written for the partial file. The record's lock is held here, so the child
// stops exactly at that step and is killed there.
TEST_F(DownloadTest, AKillWhileTheRecordIsWrittenLeavesNothingTheCleaningMisses) {
    namespace fs = std::filesystem;
    m_db.add("w", "downloading");
    const fs::path record = m_root.path() / "config" / DOWNLOAD_RECORD_FILE;
    fs::create_directories(record.parent_path());
    ASSERT_EQ(m_places.record.add_files(std::vector<std::string>{}), 0);
    FileDescriptor lock(::open(fs::path(record).replace_extension(".lock").c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(lock);
    ASSERT_EQ(::flock(lock.get(), LOCK_EX), 0);
    const pid_t child = download_in_child(args("/gate.mp4", "Worst", "w"));
    ASSERT_GE(child, 0);
    bool waiting = false;
    for (int i = 0; i < 500 && !(waiting = waits_for_a_lock(child)); ++i)
        std::this_thread::sleep_for(20ms);
    const std::vector<std::string> at_the_kill = m_folder.names();
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    lock.reset();
    ASSERT_TRUE(waiting);
    // No file exists yet that the record does not name.
    EXPECT_TRUE(at_the_kill.empty()) << at_the_kill.front();
    EXPECT_EQ(clean_interrupted_downloads(m_places), 1u);
    EXPECT_TRUE(m_folder.names().empty());
    EXPECT_TRUE(m_places.record.parts().empty());
}

// Two downloads of one title at once, in two processes, both waiting on the
// record: the second finds the first one's partial file made and takes the
// next name. The kill then must leave no partial file the record forgets.
TEST_F(DownloadTest, TwoDownloadsOfOneTitleEachKeepTheirPartialFileNamed) {
    namespace fs = std::filesystem;
    m_db.add("a", "downloading");
    m_db.add("b", "downloading");
    const fs::path record = m_root.path() / "config" / DOWNLOAD_RECORD_FILE;
    ASSERT_EQ(m_places.record.add_files(std::vector<std::string>{}), 0);
    FileDescriptor lock(::open(fs::path(record).replace_extension(".lock").c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(lock);
    ASSERT_EQ(::flock(lock.get(), LOCK_EX), 0);
    // Both have looked at the free plain name before either made it.
    const pid_t first = download_in_child(args("/gate.mp4", "Twin", "a"));
    const pid_t second = download_in_child(args("/gate.mp4", "Twin", "b"));
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    bool waiting = false;
    for (int i = 0; i < 500 && !(waiting = waits_for_a_lock(first) && waits_for_a_lock(second)); ++i)
        std::this_thread::sleep_for(20ms);
    // Unlocked, not just closed: the children share the lock's open file.
    ::flock(lock.get(), LOCK_UN);
    // Each holds a partial file of its own, its body arriving.
    const bool both = folder_reaches({"Twin (2).mp4.part", "Twin.mp4.part"}, 1000) &&
                      fs::file_size(m_folder.path() / "Twin.mp4.part") >= 1000;
    const std::vector<std::string> named = m_places.record.parts();
    for (const pid_t child : {first, second}) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    ASSERT_TRUE(waiting);
    ASSERT_TRUE(both) << m_folder.names().size();
    EXPECT_EQ(named, (std::vector<std::string>{path_in_folder("Twin (2).mp4.part"), path_in_folder("Twin.mp4.part")}));
    EXPECT_EQ(clean_interrupted_downloads(m_places), 2u);
    EXPECT_TRUE(m_folder.names().empty()) << m_folder.names().front();
    EXPECT_TRUE(m_places.record.parts().empty());
}

// A download that failed and removed its partial file forgets its entry
// while another download of the title has just made a new file under that
// name: the new one stays named.
TEST_F(DownloadTest, AnEndingDownloadLeavesTheNameOfTheNextOneOfItsTitle) {
    namespace fs = std::filesystem;
    const fs::path record = m_root.path() / "config" / DOWNLOAD_RECORD_FILE;
    const std::string part = path_in_folder("Again.mp4.part");
    m_db.add("c", "downloading");
    const pid_t child = download_in_child(args("/gate-cut.mp4", "Again", "c"));
    ASSERT_GE(child, 0);
    const bool started = folder_reaches({"Again.mp4.part"}, 1000);
    // Held here, the cut download's ending waits on the record with its file removed.
    FileDescriptor lock(::open(fs::path(record).replace_extension(".lock").c_str(), O_RDWR | O_CLOEXEC));
    const bool locked = lock && ::flock(lock.get(), LOCK_EX) == 0;
    m_server.open_gate();
    bool waiting = false;
    for (int i = 0; i < 500 && !(waiting = waits_for_a_lock(child)); ++i)
        std::this_thread::sleep_for(20ms);
    // The next download of the title makes its file then, as add_part does under the record's lock.
    FileDescriptor next(waiting ? ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644) : -1);
    const bool made = next && ::flock(next.get(), LOCK_EX | LOCK_NB) == 0;
    lock.reset();
    if (!waiting)
        ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_TRUE(started && locked && waiting && made);
    EXPECT_EQ(m_places.record.parts(), std::vector<std::string>{part});
    // Once it too has ended and gone, the name goes.
    next.reset();
    ::unlink(part.c_str());
    ASSERT_EQ(m_places.record.forget(part), 0);
    EXPECT_TRUE(m_places.record.parts().empty());
}

// A damaged record may name anything: only a partial file's name, absolute
// and normal, is ever removed; the rest is dropped from the record untouched.
TEST_F(DownloadTest, CleaningRemovesOnlyWhatTheHostCouldHaveMade) {
    namespace fs = std::filesystem;
    const fs::path folder = m_folder.path();
    write_file(folder / "notes.txt", "kept");
    write_file(folder / "victim.mp4.part", "kept");
    write_file(folder / ".part", "kept");
    write_file(folder / "Interrupted.mp4.part", "ours");
    fs::create_directories(folder / "sub");
    for (const std::string& named :
         {(folder / "notes.txt").string(), (folder / "sub" / ".." / "victim.mp4.part").string(),
          folder.string() + "//victim.mp4.part", (folder / "." / "victim.mp4.part").string(), (folder / ".part").string(),
          (folder / "sub" / "").string(), (folder / "Interrupted.mp4.part").string()})
        ASSERT_EQ(m_places.record.add_part(named), 0) << named;
    clean_interrupted_downloads(m_places);
    EXPECT_EQ(m_folder.names(), (std::vector<std::string>{".part", "notes.txt", "sub", "victim.mp4.part"}));
    EXPECT_TRUE(m_places.record.parts().empty());
}

// Entries whose files are gone are dropped in a single write of the record,
// and a record with none is not written at all.
TEST_F(DownloadTest, CleaningWritesTheRecordOnceWhateverItDrops) {
    namespace fs = std::filesystem;
    const fs::path config = m_root.path() / "config";
    ASSERT_EQ(m_places.record.add_files(std::vector<std::string>{}), 0);
    const auto writes = [&](const std::function<void()>& work) {
        FileDescriptor watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        EXPECT_TRUE(watch);
        // Both ends of each rename: the kernel merges an event identical to the one before it.
        EXPECT_GE(::inotify_add_watch(watch.get(), config.c_str(), IN_MOVED_FROM | IN_MOVED_TO), 0);
        work();
        int count = 0;
        alignas(inotify_event) char buffer[65536];
        for (ssize_t n; (n = ::read(watch.get(), buffer, sizeof buffer)) > 0;)
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                const bool record = event->len > 0 && std::string(event->name) == DOWNLOAD_RECORD_FILE;
                count += (event->mask & IN_MOVED_TO) && record;
                at += sizeof(inotify_event) + event->len;
            }
        return count;
    };
    m_db.add("live", "downloading");
    auto live = std::async(std::launch::async, [&] { return call(args("/gate.mp4", "Live", "live")); });
    ASSERT_TRUE(folder_reaches({"Live.mp4.part"}, 1000));
    EXPECT_EQ(writes([&] { clean_interrupted_downloads(m_places); }), 0);

    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(m_places.record.add_part(path_in_folder("Gone " + std::to_string(i) + ".mp4.part")), 0);
    EXPECT_EQ(writes([&] { clean_interrupted_downloads(m_places); }), 1);
    EXPECT_EQ(m_places.record.parts(), std::vector<std::string>{path_in_folder("Live.mp4.part")});
    m_server.open_gate();
    EXPECT_EQ(live.get().second, path_in_folder("Live.mp4"));
}

TEST_F(DownloadTest, CleaningLeavesWhatNoDownloadCouldHaveMade) {
    // Rows are the page's to write: a running row may name anything.
    const auto notes = m_places.home / "notes.txt";
    write_file(notes.string() + ".part", "kept");
    write_file(notes, "");
    const auto hidden = m_places.home / ".ssh" / "authorized_keys.mp4";
    write_file(hidden, "");
    write_file(hidden.string() + ".part", "kept");
    m_db.add("a", "downloading", notes.string());
    m_db.add("b", "downloading", hidden.string());
    m_db.add("c", "downloading", "relative.mp4");
    EXPECT_EQ(clean_interrupted_downloads(m_places), 3u);
    for (const auto& path : {notes, std::filesystem::path(notes.string() + ".part"), hidden,
                             std::filesystem::path(hidden.string() + ".part")})
        EXPECT_TRUE(std::filesystem::exists(path)) << path;
}

// A film that ended whole while a page held its row's write back, and then the
// program was killed: the row still reads running. Only a file the record
// holds as that whole film, its size and time unchanged, makes it completed.
TEST_F(DownloadTest, CleaningMarksARunningRowCompletedWhenTheRecordHoldsItsWholeFilm) {
    namespace fs = std::filesystem;
    const std::string size = std::to_string(m_server.body().size());
    const std::string completed = "completed 100.0 " + size + " " + size + " -";
    const std::string failed = "failed 0.0 0 - Download interrompido: o programa foi encerrado antes do fim";
    struct Case {
        const char* what;
        std::function<void(const fs::path& film)> change; // after the film was saved
        std::string row;
    };
    const Case cases[] = {
        {"the whole film as saved", [](const fs::path&) {}, completed},
        {"grown since", [](const fs::path& film) { std::ofstream(film, std::ios::app) << "x"; }, failed},
        {"the same size, written at another time",
         [](const fs::path& film) {
             struct stat info {};
             ASSERT_EQ(::stat(film.c_str(), &info), 0);
             const timespec times[2] = {info.st_atim, {info.st_mtim.tv_sec - 10, info.st_mtim.tv_nsec}};
             ASSERT_EQ(::utimensat(AT_FDCWD, film.c_str(), times, 0), 0);
         },
         failed},
        {"no entry in the record", [&](const fs::path& film) { m_places.record.forget(film.string()); }, failed},
        {"an entry without size and time",
         [&](const fs::path& film) {
             m_places.record.forget(film.string());
             m_places.record.add_files(std::vector<std::string>{film.string()});
         },
         failed},
        {"only its partial file, whole",
         [&](const fs::path& film) {
             const std::string part = film.string() + ".part";
             fs::rename(film, part);
             m_places.record.forget(film.string());
             m_places.record.add_part(part);
         },
         failed},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string id = "w" + std::to_string(++n);
        m_db.add(id, "downloading");
        const auto [ok, answer] = call(args("/len/x.mp4", "Whole " + std::to_string(n), id));
        ASSERT_TRUE(ok) << answer;
        // The completion write went with the page's transaction.
        m_db.exec("UPDATE downloads SET status = 'downloading', progress = 0, downloaded_bytes = 0, total_bytes = NULL "
                  "WHERE download_id = '" + id + "'");
        c.change(answer);
        clean_interrupted_downloads(m_places);
        EXPECT_EQ(m_db.value("SELECT status || ' ' || progress || ' ' || downloaded_bytes || ' ' || "
                             "coalesce(total_bytes, '-') || ' ' || coalesce(error_message, '-') "
                             "FROM downloads WHERE download_id = '" + id + "'"),
                  c.row);
        EXPECT_EQ(m_db.value("SELECT file_path FROM downloads WHERE download_id = '" + id + "'"), answer);
    }
    // The record still names the whole films, and nothing of the partial file is left.
    EXPECT_TRUE(m_places.record.holds_file(path_in_folder("Whole 1.mp4")));
    EXPECT_TRUE(m_places.record.parts().empty());
    EXPECT_FALSE(fs::exists(path_in_folder("Whole 6.mp4.part")));
}

// A transfer the server resets keeps, in its row as in its last event, the
// bytes that had arrived, also once the page has written the failure it heard.
TEST_F(DownloadTest, AFailedDownloadKeepsTheBytesThatArrived) {
    ResettingServer server;
    m_db.add("reset", "downloading");
    auto running = std::async(std::launch::async,
                              [&] { return call(DownloadArgs{server.url(), "reset", m_folder.path().string(), "Reset"}); });
    const bool arrived = folder_reaches({"Reset.mp4.part"}, ResettingServer::SENT);
    server.reset();
    const auto [ok, text] = running.get();
    ASSERT_TRUE(arrived);
    ASSERT_FALSE(ok);
    EXPECT_EQ(text.rfind("Erro ao receber dados: ", 0), 0u) << text;
    const std::uint64_t sent = ResettingServer::SENT;
    EXPECT_EQ(m_sink.payloads().back().dump(),
              progress_event("reset", 0.0, sent, 2 * sent, "failed", nullptr, text).dump());
    // As the page writes a failure: the bytes it names none of stay as they are.
    m_db.exec("UPDATE downloads SET status = 'failed', downloaded_bytes = coalesce(NULL, downloaded_bytes), "
              "error_message = 'as heard' WHERE download_id = 'reset'");
    EXPECT_EQ(m_db.value("SELECT status || ' ' || downloaded_bytes || ' ' || total_bytes FROM downloads "
                         "WHERE download_id = 'reset'"),
              "failed " + std::to_string(sent) + " " + std::to_string(2 * sent));
    EXPECT_TRUE(m_folder.names().empty());
}

// The program ends while a finished film is given its name: before the
// record names it, between the record and the rename, or after the rename.
// Whatever the moment, the next start leaves no whole film the program calls
// failed or will not delete: a named film reads completed and deletes.
TEST_F(DownloadTest, AFilmFinishedAsTheProgramEndsIsCompletedAndDeletableAtTheNextStart) {
    namespace fs = std::filesystem;
    const std::string size = std::to_string(m_server.body().size());
    const auto row = [&](const std::string& id) {
        return m_db.value("SELECT status || ' ' || downloaded_bytes || ' ' || coalesce(total_bytes, '-') || ' ' || "
                          "coalesce(error_message, '-') FROM downloads WHERE download_id = '" + id + "'");
    };
    const auto deletes = [&](const std::string& path) {
        try {
            m_commands.invoke("delete_file", Json{{"filePath", path}}, m_sink);
            return std::string("deleted");
        } catch (const CommandError& error) {
            return std::string(error.what());
        }
    };
    // The states a finished download leaves at each moment, made from a real
    // download: the record names the film whole before the rename, and drops
    // the partial file's entry once the film has its name.
    struct Case {
        const char* moment;
        bool renamed;
    };
    const Case cases[] = {{"between the record and the rename", false}, {"after the rename", true}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.moment);
        const std::string id = "f" + std::to_string(++n);
        m_db.add(id, "downloading");
        const auto [ok, film] = call(args("/len/x.mp4", "Finished " + std::to_string(n), id));
        ASSERT_TRUE(ok) << film;
        const std::string part = film + ".part";
        ASSERT_EQ(m_places.record.add_part(part), 0);
        if (!c.renamed)
            fs::rename(film, part);
        m_db.exec("UPDATE downloads SET status = 'downloading', progress = 0, downloaded_bytes = 0, total_bytes = NULL "
                  "WHERE download_id = '" + id + "'");
        clean_interrupted_downloads(m_places);
        EXPECT_EQ(row(id), "completed " + size + " " + size + " -");
        EXPECT_EQ(read_file(film), m_server.body());
        EXPECT_FALSE(fs::exists(part));
        EXPECT_TRUE(m_places.record.parts().empty());
        EXPECT_EQ(deletes(film), "deleted");
        EXPECT_FALSE(fs::exists(film));
    }

    // Killed while it waits to record the whole film: nothing is named yet,
    // so the partial file goes and the row reads interrupted.
    m_db.add("k", "downloading");
    const fs::path record = m_root.path() / "config" / DOWNLOAD_RECORD_FILE;
    const pid_t child = download_in_child(args("/gate.mp4", "Killed", "k"));
    ASSERT_GE(child, 0);
    const bool started = folder_reaches({"Killed.mp4.part"}, 1000);
    FileDescriptor lock(::open(fs::path(record).replace_extension(".lock").c_str(), O_RDWR | O_CLOEXEC));
    const bool locked = lock && ::flock(lock.get(), LOCK_EX) == 0;
    m_server.open_gate();
    bool waiting = false;
    for (int i = 0; i < 500 && started && locked && !(waiting = waits_for_a_lock(child)); ++i)
        std::this_thread::sleep_for(20ms);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    lock.reset();
    ASSERT_TRUE(started && locked && waiting);
    clean_interrupted_downloads(m_places);
    for (const auto& name : m_folder.names()) {
        // A film the kill left under its name must be one the program knows.
        EXPECT_EQ(row("k"), "completed " + size + " " + size + " -") << name;
        EXPECT_EQ(deletes(path_in_folder(name)), "deleted") << name;
    }
    EXPECT_TRUE(m_folder.names().empty());
    EXPECT_EQ(row("k"), "failed 0 - Download interrompido: o programa foi encerrado antes do fim");
}

TEST_F(DownloadTest, LongTitleStillFitsAFileName) {
    const std::string title(400, 'x');
    const auto [ok, answer] = call(args("/len/long.mp4", title));
    ASSERT_TRUE(ok) << answer;
    EXPECT_LE(std::filesystem::path(answer).filename().string().size(), 255u);
    EXPECT_EQ(read_file(answer), m_server.body());
}

class ThrowingSink : public EventSink {
public:
    void emit(std::string_view, const Json&) override { throw CommandError("event loop has ended"); }
};

TEST_F(DownloadTest, UndeliverableEventsDoNotStopTheDownload) {
    ThrowingSink sink;
    const std::string answer = run_download(args("/len/x.mp4", "Quiet"), sink);
    EXPECT_EQ(read_file(answer), m_server.body());
}

TEST_F(DownloadTest, AFinishedDownloadMarksItsRowCompletedWithNoPageListening) {
    const auto row = [&](const std::string& id) {
        return m_db.value("SELECT status || ' ' || progress || ' ' || downloaded_bytes || ' ' || total_bytes || ' ' || "
                          "file_path FROM downloads WHERE download_id = '" + id + "'");
    };
    const std::string size = std::to_string(m_server.body().size());
    // A reloading page takes the running row for interrupted while the body still arrives.
    m_db.add("g", "downloading");
    ThrowingSink nobody;
    auto running = std::async(std::launch::async, [&] {
        return m_commands.invoke("download_content",
                                 Json{{"url", m_server.url("/gate.mp4")}, {"downloadId", "g"},
                                      {"folderPath", m_folder.path().string()}, {"title", "Gate"}},
                                 nobody);
    });
    ASSERT_TRUE(folder_reaches({"Gate.mp4.part"}, 1000));
    m_db.exec("UPDATE downloads SET status = 'failed' WHERE status IN ('pending', 'downloading')");
    m_server.open_gate();
    EXPECT_EQ(running.get(), path_in_folder("Gate.mp4"));
    EXPECT_EQ(row("g"), "completed 100.0 " + size + " " + size + " " + path_in_folder("Gate.mp4"));

    m_db.add("q", "downloading");
    const auto [ok, answer] = call(args("/len/quiet.mp4", "Quiet", "q"));
    ASSERT_TRUE(ok) << answer;
    EXPECT_EQ(row("q"), "completed 100.0 " + size + " " + size + " " + path_in_folder("Quiet.mp4"));
}

TEST_F(DownloadTest, AFailedOrCancelledDownloadLeavesItsRowAsNoPageHeard) {
    const auto row = [&](const std::string& id) {
        return m_db.value("SELECT status || ': ' || coalesce(error_message, '') FROM downloads WHERE download_id = '" +
                          id + "'");
    };
    // Should no page hear the ending, the row must not stay running: a page's clean-up leaves it as the host's.
    m_db.add("gone", "downloading");
    EXPECT_FALSE(call(args("/status/404", "Gone", "gone")).first);
    EXPECT_EQ(row("gone"), "failed: Stream não encontrado (404) — o link pode ter expirado");

    // A cancelled row is the page's to delete; one the program's end cut short is cleaned at the next start.
    m_db.add("drip", "downloading");
    auto running = std::async(std::launch::async, [&] { return call(args("/drip.mp4", "Drip", "drip")); });
    ASSERT_TRUE(folder_reaches({"Drip.mp4.part"}, 1));
    ActiveDownloads::instance().cancel("drip");
    EXPECT_EQ(running.get().second, "Download cancelado");
    EXPECT_EQ(row("drip"), "downloading: ");
}

} // namespace
} // namespace corvane::download
