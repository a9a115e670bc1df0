// The host's own share of the channel's insert measure: the page's call texts
// parsed, handed to the SQL service and answered through the main loop, with
// no web view. Usage: channel_host_probe CONFIG_DIR ROWS ROWS_PER_STATEMENT
#include "app/migrations.hpp"
#include "channel/main_thread.hpp"
#include "channel/reply.hpp"
#include "core/event_sink.hpp"
#include "shell/services/sql.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <glib.h>

using corvane::Json;
using Clock = std::chrono::steady_clock;

namespace {

// Drops whatever the service emits, so delivering events adds nothing to the measured time.
struct NoEvents : corvane::EventSink {
    void emit(std::string_view, const Json&) override {}
};

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4)
        return 2;
    const long rows = std::atol(argv[2]);
    const long per = std::atol(argv[3]);
    // This has to run before the first call, because the reply handler below asks on_main_thread()
    // to choose between finishing at once and posting.
    corvane::mark_main_thread();
    auto service = corvane::shell::make_sql_service(corvane::migrations());
    service->open_preloaded(argv[1], Json{{"preload", Json::array({"sqlite:database.db"})}});
    NoEvents events;
    corvane::shell::CallContext ctx{"main", events};

    std::string sql = "INSERT INTO content (category_id, title, rating, added, "
                      "poster_url, xtream_id, type) VALUES ";
    for (long i = 0; i < per; ++i)
        sql += i ? ", (?, ?, ?, ?, ?, ?, ?)" : "(?, ?, ?, ?, ?, ?, ?)";
    std::vector<std::string> messages;
    // Row numbers run on across statements: with 1000 rows at 100 per statement, s goes from 0 to
    // 9 and i = s * 100 + r covers 0 to 999 without a gap.
    for (long s = 0; s < rows / per; ++s) {
        Json values = Json::array();
        for (long r = 0; r < per; ++r) {
            const long i = s * per + r;
            // The category id must name an existing row, since content.category_id is a foreign
            // key; the category inserted below, before the messages are sent, gets id 1 in a fresh
            // database.
            values.push_back(1);
            // The escapes are UTF-8 bytes of a dash and accented letters, so the parser and the
            // database also handle text that is not plain ASCII.
            values.push_back("Film " + std::to_string(i) + " \xE2\x80\x94 A\xC3\xA7\xC3\xA3o " +
                             std::to_string(i % 97));
            values.push_back(std::to_string(i % 10) + "." + std::to_string(i % 7));
            values.push_back(std::to_string(1600000000 + i));
            values.push_back("http://127.0.0.1:8080/posters/" + std::to_string(i) + ".jpg");
            values.push_back(i + 1);
            values.push_back("movie");
        }
        // The call is written out to text here, before any clock starts, so building the rows
        // stays out of the measure.
        messages.push_back(Json{{"token", "t"},
                                {"cmd", "plugin:sql|execute"},
                                {"args", {{"db", "sqlite:database.db"}, {"query", sql}, {"values", values}}}}
                               .dump());
    }

    // One call as the shell makes it: parse, hand over, wait on the main loop for
    // the answer.
    double parse_ms = 0;
    // Returns only once the answer has arrived, which is what lets the reply handler hold
    // references to the locals done and error.
    const auto call = [&](const std::string& text) {
        const auto start = Clock::now();
        Json message = Json::parse(text);
        parse_ms += ms_since(start);
        bool done = false;
        std::string error;
        corvane::Reply reply([&](bool ok, std::string answer) {
            // Takes ok and the answer by value, because a posted copy may run after the reply
            // handler has returned.
            auto finish = [&, ok, answer = std::move(answer)] {
                if (!ok)
                    error = answer;
                done = true;
            };
            // Either way finish runs on the main thread, so done and error need no lock; posting
            // also wakes the loop that is waiting below.
            if (corvane::on_main_thread())
                finish();
            else
                corvane::post_to_main(finish);
        });
        service->handle("execute", std::move(message["args"]), reply, ctx);
        // TRUE makes the iteration sleep until a source is ready instead of spinning. If the reply
        // already came during handle(), the loop body does not run at all.
        while (!done)
            g_main_context_iteration(nullptr, TRUE);
        if (!error.empty()) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::exit(1);
        }
    };
    // Leaves out the token and cmd members, since call() reads nothing but args.
    const auto plain = [&](const char* query) {
        call(Json{{"args", {{"db", "sqlite:database.db"}, {"query", query}, {"values", Json::array()}}}}.dump());
    };
    // The playlist and then the category go in first, as the foreign keys of the film rows lead
    // through them.
    plain("INSERT INTO playlists (id, name, type) VALUES ('bench', 'Bench', "
          "'xtream')");
    plain("INSERT INTO categories (playlist_id, name, type, xtream_id) VALUES "
          "('bench', 'Films', 'movies', 1)");
    // Both runs insert the same messages into an emptied table. The DELETE stays outside the
    // clock, and parse_ms is cleared after it so that its parsing is not counted.
    for (int run = 0; run < 2; ++run) {
        plain("DELETE FROM content");
        parse_ms = 0;
        const auto start = Clock::now();
        plain("BEGIN");
        for (const auto& m : messages)
            call(m);
        plain("COMMIT");
        // The total includes the parsing, so ms less parse_ms is the share of the hand-over, the
        // SQL work and the wait for the answer.
        std::printf("{\"ms\": %.3f, \"parse_ms\": %.3f}\n", ms_since(start), parse_ms);
    }
    service->on_exit();
    return 0;
}
