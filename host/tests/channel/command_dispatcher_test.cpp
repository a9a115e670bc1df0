/*
 * Exercises the command dispatcher from the caller's side: a table of commands is built, moved
 * into a dispatcher and called with JSON or bytes payloads. The dispatched calls carry a
 * RecordingReply, which counts answers and passes the first to a future, so a test can wait for a
 * result made on another thread and check how many came. The cases cover name lookup, argument
 * decoding, the thread a body runs on and the texts that failures turn into. The last test checks
 * the table's own rules without a dispatcher.
 */
#include "channel/command_dispatcher.hpp"
#include "channel/command_error.hpp"
#include "support/recording_sink.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using corvane::CallBytes;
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
    // Shared, because the reply's callback holds its own copies: an answer that comes after wait()
    // gave up and this struct is gone still has a live counter and promise to write to.
    std::shared_ptr<std::atomic<int>> count = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::promise<Answer>> promise = std::make_shared<std::promise<Answer>>();
    std::future<Answer> future = promise->get_future();
    // Initializers run in declaration order, so count and promise must stay above this member,
    // which copies them.
    Reply reply{[count = count, promise = promise](bool ok, std::string text) {
        // The increment yields the old value, so the first answer alone sees 0. A second set_value
        // would throw std::future_error; here a repeat just raises the count, which the tests
        // compare with 1.
        if ((*count)++ == 0)
            promise->set_value({ok, std::move(text)});
    }};

    // Call it once per reply: get() empties the future. On a timeout it records a failure and
    // returns a default Answer, with ok false and no text, so a lost answer cannot hang the run.
    Answer wait() {
        if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "call left pending";
            return {};
        }
        return future.get();
    }
};

using corvane::command;
using corvane::CommandTable;
using corvane::RunsOn;

// A command reading one string argument, for tables built by the tests.
std::string decode_text(const corvane::CallPayload& payload) {
    // The reader is given the fixed command name "text", so a decoding error names command `text`
    // whichever command uses this decoder. RejectsWithoutLeavingACallPending relies on that in its
    // expected message for command_error.
    return corvane::ArgumentReader("text", payload).string("text");
}

// The sink is declared before the dispatcher so that it exists when the constructor passes it on,
// and is destroyed after the dispatcher.
struct Dispatcher {
    corvane::test::RecordingSink events;
    CommandDispatcher dispatcher;

    explicit Dispatcher(CommandTable commands) : dispatcher(std::move(commands), events) {}

    Answer call(std::string_view name, const corvane::CallPayload& payload) {
        RecordingReply r;
        EXPECT_TRUE(dispatcher.dispatch(name, payload, r.reply)) << name;
        auto answer = r.wait();
        EXPECT_EQ(r.count->load(), 1);
        return answer;
    }
};

TEST(CommandDispatcher, UnknownNamesAreLeftToTheShell) {
    CommandTable commands;
    commands.add(command("set_fullscreen", RunsOn::caller, [] { return Json(nullptr); }));
    Dispatcher d{std::move(commands)};
    // Near misses, with another case or a trailing space, must fail as plainly as foreign names:
    // lookup takes the exact name.
    for (const char* name : {"mpv_play", "Set_fullscreen", "set_fullscreen ", "", "plugin:sql|load"}) {
        SCOPED_TRACE(name);
        RecordingReply r;
        EXPECT_FALSE(d.dispatcher.knows(name));
        EXPECT_FALSE(d.dispatcher.dispatch(name, Json::object(), r.reply));
        // A false return leaves the reply unused, so whoever called dispatch can still answer it.
        EXPECT_FALSE(r.reply.answered());
    }
    EXPECT_TRUE(d.dispatcher.knows("set_fullscreen"));
    // Unlike dispatch, invoke hands back the result itself and so reports an unknown name by
    // throwing.
    try {
        d.dispatcher.invoke("mpv_play", Json::object());
        ADD_FAILURE() << "an unknown name ran";
    } catch (const corvane::CommandError& e) {
        EXPECT_STREQ(e.what(), "Command mpv_play not found");
    }
}

TEST(CommandDispatcher, RunsBodiesWithDecodedArgumentsAndTheEventSink) {
    CommandTable commands;
    commands.add(command("echo", RunsOn::pool, decode_text, [](const std::string& text, corvane::EventSink& events) {
        events.emit("echoed", Json::object());
        return Json(text + "!");
    }));
    commands.add(command("folder", RunsOn::pool, [] { return Json("/home/u/Downloads"); }));
    Dispatcher d{std::move(commands)};

    auto echo = d.call("echo", Json{{"text", "hi"}});
    EXPECT_TRUE(echo.ok);
    // The answer is serialized JSON, so a string result arrives with its quotes.
    EXPECT_EQ(echo.text, "\"hi!\"");
    EXPECT_EQ(d.events.names(), std::vector<std::string>{"echoed"});

    // Commands that read nothing take any payload, bytes included.
    auto folder = d.call("folder", CallBytes{9});
    EXPECT_TRUE(folder.ok);
    EXPECT_EQ(folder.text, "\"/home/u/Downloads\"");
}

TEST(CommandDispatcher, RunsEachCommandWhereItsEntrySays) {
    std::mutex mutex;
    std::thread::id ran_on;
    // The bodies write through references from other threads, hence the lock. The mutex and ran_on
    // are declared before the dispatcher and so outlive it.
    auto note = [&] {
        std::lock_guard lock(mutex);
        ran_on = std::this_thread::get_id();
        return Json(nullptr);
    };
    CommandTable commands;
    commands.add(command("here", RunsOn::caller, note));
    commands.add(command("pool", RunsOn::pool, note));
    commands.add(command("own", RunsOn::own_thread, note));
    Dispatcher d{std::move(commands)};

    for (const char* name : {"here", "pool", "own"}) {
        SCOPED_TRACE(name);
        const bool on_caller = std::string_view(name) == "here";
        RecordingReply r;
        ASSERT_TRUE(d.dispatcher.dispatch(name, Json::object(), r.reply));
        // Answered before dispatch returned, or later by another thread.
        if (on_caller) {
            EXPECT_EQ(r.count->load(), 1);
        }
        EXPECT_TRUE(r.wait().ok);
        std::lock_guard lock(mutex);
        EXPECT_EQ(ran_on == std::this_thread::get_id(), on_caller);
    }
}

TEST(CommandDispatcher, LongCommandsOnTheirOwnThreadsLeaveThePoolFree) {
    // More long calls than the pool has workers: if they took workers, the
    // quick call behind them would never run.
    const unsigned long_calls = std::max(4u, std::thread::hardware_concurrency() * 2) + 2;
    std::promise<void> release;
    // A shared future can be copied into the body and waited on by many threads, so one set_value
    // releases all the long calls.
    std::shared_future<void> released = release.get_future().share();
    CommandTable commands;
    commands.add(command("long", RunsOn::own_thread, [released] {
        released.wait();
        return Json("done");
    }));
    commands.add(command("quick", RunsOn::pool, [] { return Json("quick"); }));
    Dispatcher d{std::move(commands)};

    std::vector<std::unique_ptr<RecordingReply>> long_replies;
    for (unsigned i = 0; i < long_calls; ++i) {
        long_replies.push_back(std::make_unique<RecordingReply>());
        ASSERT_TRUE(d.dispatcher.dispatch("long", Json::object(), long_replies.back()->reply));
    }
    EXPECT_EQ(d.call("quick", Json::object()).text, "\"quick\"");
    // Still unanswered after the quick call came back, which shows that the quick call overtook
    // it.
    EXPECT_EQ(long_replies.front()->count->load(), 0);
    // Must come before the waits below, since no long body returns until then.
    release.set_value();
    for (auto& r : long_replies)
        EXPECT_EQ(r->wait().text, "\"done\"");
}

TEST(CommandDispatcher, RejectsWithoutLeavingACallPending) {
    CommandTable commands;
    // A body that only throws would deduce void, so the return type is spelled out.
    commands.add(command("command_error", RunsOn::pool, decode_text, [](const std::string&) -> Json {
        throw corvane::CommandError("poisoned lock: another task failed inside");
    }));
    commands.add(command("runtime_error", RunsOn::pool, []() -> Json { throw std::runtime_error("disk on fire"); }));
    // An int carries no what() text, so the rejection falls back to the fixed UNEXPECTED_FAILURE.
    commands.add(command("not_an_exception", RunsOn::own_thread, []() -> Json { throw 42; }));
    // Neither 0xff nor 0xfe can occur in UTF-8, and each becomes its own U+FFFD, the bytes EF BF
    // BD, so two are expected.
    commands.add(command("not_utf8", RunsOn::caller, [] { return Json("\xff\xfe broken"); }));
    Dispatcher d{std::move(commands)};

    struct Expect {
        const char* name;
        Json payload;
        bool ok;
        std::string text;
    };
    const Expect cases[] = {
        {"command_error", Json{{"text", "x"}}, false, "poisoned lock: another task failed inside"},
        // Arguments are decoded before the body runs.
        {"command_error", Json{{"text", 1}}, false,
         "invalid args `text` for command `text`: invalid type: integer `1`, expected a string"},
        {"runtime_error", Json::object(), false, "disk on fire"},
        {"not_an_exception", Json::object(), false, corvane::UNEXPECTED_FAILURE},
        // Bytes that are not UTF-8 are replaced rather than failing the answer.
        {"not_utf8", Json::object(), true, "\"\xEF\xBF\xBD\xEF\xBF\xBD broken\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = d.call(c.name, c.payload);
        EXPECT_EQ(answer.ok, c.ok);
        EXPECT_EQ(answer.text, c.text);
    }
}

TEST(CommandDispatcher, ConcurrentCallsAreEachAnsweredOnce) {
    CommandTable commands;
    commands.add(
        command("is_mpv", RunsOn::pool, decode_text, [](const std::string& player) { return Json(player == "mpv"); }));
    Dispatcher d{std::move(commands)};
    std::vector<std::unique_ptr<RecordingReply>> replies;
    for (int i = 0; i < 64; ++i) {
        replies.push_back(std::make_unique<RecordingReply>());
        // Odd calls ask for "mpv" and even ones for "vlc", so neighbouring answers differ and a
        // swapped reply would show.
        ASSERT_TRUE(d.dispatcher.dispatch("is_mpv", Json{{"text", i % 2 ? "mpv" : "vlc"}}, replies.back()->reply));
    }
    for (int i = 0; i < 64; ++i) {
        // Calls may finish in any order; each has its own future, so waiting by index is enough.
        auto answer = replies[i]->wait();
        EXPECT_EQ(answer.text, i % 2 ? "true" : "false");
        EXPECT_EQ(replies[i]->count->load(), 1);
    }
}

TEST(CommandTable, RefusesASecondEntryOfOneNameAndAnEntryWithoutBody) {
    CommandTable commands;
    commands.add(command("open_file", RunsOn::pool, [] { return Json(1); }));
    // The name alone decides: a different RunsOn and body do not make it a new entry.
    EXPECT_THROW(commands.add(command("open_file", RunsOn::caller, [] { return Json(2); })), std::logic_error);
    EXPECT_THROW(commands.add(corvane::Command{"no_body", RunsOn::pool, false, nullptr}), std::logic_error);
    ASSERT_EQ(commands.entries().size(), 1u);
    corvane::test::NullSink events;
    // The result 1, not 2, shows that the refused entry did not replace the first body.
    EXPECT_EQ(commands.invoke("open_file", Json::object(), events), Json(1));
}

} // namespace
