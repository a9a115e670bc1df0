#include "channel/command_dispatcher.hpp"

#include "channel/command_error.hpp"
#include "support/recording_sink.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using corvane::CallBytes;
using corvane::CommandBodies;
using corvane::CommandDispatcher;
using corvane::Json;
using corvane::Reply;

namespace {

struct Answer {
    bool ok = false;
    std::string text;
};

// A reply that records how often it was answered and hands the first answer
// to a future.
struct RecordingReply {
    std::shared_ptr<std::atomic<int>> count = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::promise<Answer>> promise = std::make_shared<std::promise<Answer>>();
    std::future<Answer> future = promise->get_future();
    Reply reply{[count = count, promise = promise](bool ok, std::string text) {
        if ((*count)++ == 0)
            promise->set_value({ok, std::move(text)});
    }};

    Answer wait() {
        if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "call left pending";
            return {};
        }
        return future.get();
    }
};

struct FakeWindow : corvane::WindowControl {
    std::atomic<bool> fullscreen{false};
    void set_fullscreen(bool value) override { fullscreen = value; }
    bool is_fullscreen() override { return fullscreen; }
};

struct Dispatcher {
    corvane::test::RecordingSink events;
    FakeWindow window;
    CommandDispatcher dispatcher;

    explicit Dispatcher(CommandBodies bodies) : dispatcher(std::move(bodies), events, window) {}

    Answer call(std::string_view name, const corvane::CallPayload& payload) {
        RecordingReply r;
        EXPECT_TRUE(dispatcher.dispatch(name, payload, r.reply)) << name;
        auto answer = r.wait();
        EXPECT_EQ(r.count->load(), 1);
        return answer;
    }
};

TEST(CommandDispatcher, UnknownNamesAreLeftToTheShell) {
    Dispatcher d{CommandBodies{}};
    for (const char* name : {"mpv_play", "Set_fullscreen", "set_fullscreen ", "", "plugin:sql|load"}) {
        SCOPED_TRACE(name);
        RecordingReply r;
        EXPECT_FALSE(d.dispatcher.dispatch(name, Json::object(), r.reply));
        EXPECT_FALSE(r.reply.answered());
    }
    EXPECT_THROW(d.dispatcher.invoke("mpv_play", Json::object()), corvane::CommandError);
}

TEST(CommandDispatcher, RunsBodiesWithDecodedArgumentsAndInjectedValues) {
    CommandBodies bodies;
    bodies.set_fullscreen = [](bool value, corvane::WindowControl& window) {
        window.set_fullscreen(value);
        return Json(nullptr);
    };
    bodies.is_fullscreen = [](corvane::WindowControl& window) { return Json(window.is_fullscreen()); };
    bodies.download_content = [](const corvane::DownloadArgs& args, corvane::EventSink& events) {
        events.emit("download-progress", Json::object());
        return Json(args.folder_path + "/" + args.title);
    };
    bodies.get_downloads_folder = [] { return Json("/home/u/Downloads"); };
    Dispatcher d{std::move(bodies)};

    auto set = d.call("set_fullscreen", Json{{"fullscreen", true}});
    EXPECT_TRUE(set.ok);
    EXPECT_EQ(set.text, "null");
    EXPECT_TRUE(d.window.fullscreen);
    EXPECT_EQ(d.call("is_fullscreen", Json::object()).text, "true");

    auto download = d.call("download_content", Json{{"url", "u"}, {"downloadId", "1"}, {"folderPath", "/f"}, {"title", "t"}});
    EXPECT_EQ(download.text, "\"/f/t\"");
    EXPECT_EQ(d.events.names(), std::vector<std::string>{"download-progress"});

    // Commands that read nothing take any payload, bytes included.
    auto folder = d.call("get_downloads_folder", CallBytes{9});
    EXPECT_TRUE(folder.ok);
    EXPECT_EQ(folder.text, "\"/home/u/Downloads\"");
}

TEST(CommandDispatcher, AnswersNonBlockingReadsWhereTheyArriveAndTheRestOnAWorker) {
    std::mutex mutex;
    std::thread::id ran_on;
    auto note = [&] {
        std::lock_guard lock(mutex);
        ran_on = std::this_thread::get_id();
    };
    CommandBodies bodies;
    bodies.set_fullscreen = [&](bool, corvane::WindowControl&) { return note(), Json(nullptr); };
    bodies.is_fullscreen = [&](corvane::WindowControl&) { return note(), Json(false); };
    bodies.get_active_mpv_processes = [&] { return note(), Json::array(); };
    bodies.get_downloads_folder = [&] { return note(), Json("/d"); };
    bodies.check_player_installed = [&](const std::string&) { return note(), Json(true); };
    Dispatcher d{std::move(bodies)};

    const struct {
        const char* name;
        Json args;
        bool on_caller;
    } cases[] = {
        {"set_fullscreen", {{"fullscreen", true}}, true},
        {"is_fullscreen", Json::object(), true},
        {"get_active_mpv_processes", Json::object(), true},
        {"get_downloads_folder", Json::object(), false},
        {"check_player_installed", {{"player", "mpv"}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingReply r;
        ASSERT_TRUE(d.dispatcher.dispatch(c.name, c.args, r.reply));
        // Answered before dispatch returned, or later by a worker.
        if (c.on_caller) {
            EXPECT_EQ(r.count->load(), 1);
        }
        EXPECT_TRUE(r.wait().ok);
        std::lock_guard lock(mutex);
        EXPECT_EQ(ran_on == std::this_thread::get_id(), c.on_caller);
    }
}

TEST(CommandDispatcher, RejectsWithoutLeavingACallPending) {
    CommandBodies bodies;
    bodies.cancel_download = [](const std::string&) -> Json {
        throw corvane::CommandError("poisoned lock: another task failed inside");
    };
    bodies.delete_file = [](const std::string&) -> Json { throw std::runtime_error("disk on fire"); };
    bodies.open_file = [](const std::string&) -> Json { throw 42; };
    bodies.get_channel_programs = [](const std::string&) { return Json("\xff\xfe broken"); };
    Dispatcher d{std::move(bodies)};

    struct Expect {
        const char* name;
        Json payload;
        bool ok;
        std::string text;
    };
    const Expect cases[] = {
        {"cancel_download", Json{{"downloadId", "x"}}, false, "poisoned lock: another task failed inside"},
        {"delete_file", Json{{"filePath", "x"}}, false, "disk on fire"},
        {"open_file", Json{{"filePath", "x"}}, false, corvane::UNEXPECTED_FAILURE},
        // A missing body still decodes first, then says it is not there yet.
        {"fetch_epg", Json{{"url", Json::array()}}, false, "not available yet"},
        {"fetch_epg", Json{{"url", 1}}, false,
         "invalid args `url` for command `fetch_epg`: invalid type: integer `1`, expected a sequence"},
        {"close_mpv_process", Json{{"processId", -1}}, false,
         "invalid args `processId` for command `close_mpv_process`: invalid value: integer `-1`, expected u32"},
        // Bytes that are not UTF-8 are replaced rather than failing the answer.
        {"get_channel_programs", Json{{"channelId", "c"}}, true, "\"\xEF\xBF\xBD\xEF\xBF\xBD broken\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = d.call(c.name, c.payload);
        EXPECT_EQ(answer.ok, c.ok);
        EXPECT_EQ(answer.text, c.text);
    }
}

TEST(CommandDispatcher, ConcurrentCallsAreEachAnsweredOnce) {
    CommandBodies bodies;
    bodies.check_player_installed = [](const std::string& player) { return Json(player == "mpv"); };
    Dispatcher d{std::move(bodies)};
    std::vector<std::unique_ptr<RecordingReply>> replies;
    for (int i = 0; i < 64; ++i) {
        replies.push_back(std::make_unique<RecordingReply>());
        ASSERT_TRUE(d.dispatcher.dispatch("check_player_installed", Json{{"player", i % 2 ? "mpv" : "vlc"}},
                                          replies.back()->reply));
    }
    for (int i = 0; i < 64; ++i) {
        auto answer = replies[i]->wait();
        EXPECT_EQ(answer.text, i % 2 ? "true" : "false");
        EXPECT_EQ(replies[i]->count->load(), 1);
    }
}

} // namespace
