// The host's own commands as start-up registers them: names, where each
// runs, and the exact texts their decoders reject with.
#include "app/commands.hpp"
#include "channel/command_error.hpp"
#include "commands/download/download_args.hpp"
#include "commands/epg/epg_args.hpp"
#include "commands/media/media_args.hpp"
#include "support/recording_sink.hpp"

#include <functional>
#include <map>
#include <string>

#include <gtest/gtest.h>

using corvane::CallBytes;
using corvane::CallPayload;
using corvane::Json;
using corvane::RunsOn;

namespace {

// Stands in for the real window with a single flag in memory, so the fullscreen commands can be
// run in a test. The flag is public: a test can set it beforehand and read afterwards what a
// command left there.
struct StillWindow : corvane::WindowControl {
    bool fullscreen = false;
    void set_fullscreen(bool value) override { fullscreen = value; }
    bool is_fullscreen() override { return fullscreen; }
};

// The equal sizes and the count of one per name work together: 17 distinct names each found once
// among 17 entries leave no room for an unlisted command or a second registration.
TEST(HostCommands, EveryCommandIsRegisteredOnceWhereItRuns) {
    // Rows are looked up by name, so their order is free. A new command needs a row here, or the
    // size check below stops the test.
    const std::pair<const char*, RunsOn> expected[] = {
        {"fetch_epg", RunsOn::pool},
        {"get_channel_programs", RunsOn::pool},
        {"get_epg_by_range", RunsOn::pool},
        {"download_content", RunsOn::own_thread},
        {"cancel_download", RunsOn::pool},
        {"delete_file", RunsOn::pool},
        {"get_downloads_folder", RunsOn::pool},
        {"open_file", RunsOn::pool},
        {"open_downloads_folder", RunsOn::pool},
        {"open_in_mpv", RunsOn::pool},
        {"open_in_vlc", RunsOn::pool},
        {"check_player_installed", RunsOn::pool},
        {"download_player", RunsOn::pool},
        {"close_mpv_process", RunsOn::pool},
        {"get_active_mpv_processes", RunsOn::caller},
        {"set_fullscreen", RunsOn::caller},
        {"is_fullscreen", RunsOn::caller},
    };
    // Declared before the table so that it is destroyed after it: host_commands is handed this
    // window, and the set_fullscreen entry acts on it.
    StillWindow window;
    const corvane::CommandTable commands = corvane::host_commands(window);
    // The loop below visits the expected names only, so a registered command that is not listed
    // would go unnoticed without this check.
    ASSERT_EQ(commands.entries().size(), std::size(expected));
    for (const auto& [name, runs_on] : expected) {
        SCOPED_TRACE(name);
        // Counts the matches instead of stopping at the first one: a command that is missing gives
        // 0 and one registered twice gives 2, and both fail the comparison with 1.
        int seen = 0;
        for (const auto& entry : commands.entries())
            if (entry.name == name) {
                ++seen;
                EXPECT_EQ(entry.runs_on, runs_on);
            }
        EXPECT_EQ(seen, 1);
    }
}

// Covers commands that take no arguments from two sides: two of them are run with payloads that
// hold no arguments object, and then the reads_payload flag of the whole table is compared with
// the short list of names that do not read one.
TEST(HostCommands, CommandsWithoutArgumentsTakeAnyPayload) {
    StillWindow window;
    const corvane::CommandTable commands = corvane::host_commands(window);
    corvane::test::NullSink events;
    // The payload is raw bytes, not JSON, and must not be rejected. The answer is false because
    // StillWindow starts out that way.
    EXPECT_EQ(commands.invoke("is_fullscreen", CallBytes{1}, events), Json(false));
    // Only the shape of the answer is checked, so the test does not depend on which players are
    // running.
    EXPECT_TRUE(commands.invoke("get_active_mpv_processes", Json(nullptr), events).is_array());
    // The expected flag is false for the three names spelled out and true for the rest, so another
    // command without arguments has to be added to this condition as well.
    for (const auto& entry : commands.entries())
        EXPECT_EQ(entry.reads_payload, entry.name != "is_fullscreen" && entry.name != "get_active_mpv_processes" &&
                                           entry.name != "get_downloads_folder")
            << entry.name;
}

// Writes a missing optional as null, which keeps it apart from an empty string: no value gives
// null, while an empty value gives "".
Json opt(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

// The decoders, with what they decoded written as JSON so a table can say it
// (set_fullscreen's is seen through the window it sets).
const std::map<std::string, std::function<Json(const CallPayload&)>> DECODERS = {
    {"fetch_epg", [](const CallPayload& p) { return Json(corvane::decode_fetch_epg(p)); }},
    {"get_channel_programs", [](const CallPayload& p) { return Json(corvane::decode_get_channel_programs(p)); }},
    {"get_epg_by_range",
     [](const CallPayload& p) {
         auto a = corvane::decode_get_epg_by_range(p);
         // The position of each value is what the decoded texts in CASES rely on: start, end,
         // skip, limit, names, as in ["a","b",0,18446744073709551615,["x"]]. Reordering here means
         // rewriting those rows.
         return Json::array({a.start_time, a.end_time, a.skip, a.limit, a.playlist_channel_names});
     }},
    {"download_content",
     [](const CallPayload& p) {
         auto a = corvane::decode_download_content(p);
         // A key the decoder ignores has no slot here, which is why the row with "extra":1 still
         // compares equal to four strings.
         return Json::array({a.url, a.download_id, a.folder_path, a.title});
     }},
    {"cancel_download", [](const CallPayload& p) { return Json(corvane::decode_cancel_download(p)); }},
    {"delete_file", [](const CallPayload& p) { return Json(corvane::decode_delete_file(p)); }},
    {"open_file", [](const CallPayload& p) { return Json(corvane::decode_open_file(p)); }},
    {"open_downloads_folder", [](const CallPayload& p) { return Json(corvane::decode_open_downloads_folder(p)); }},
    {"open_in_mpv",
     [](const CallPayload& p) {
         auto a = corvane::decode_open_in_mpv(p);
         // Seven slots, the last four optional. The row that sends "user-agent" instead of
         // userAgent gets null in the fifth slot, because the misspelt key counts as unknown,
         // while "o" still arrives in the seventh.
         return Json::array(
             {a.url, a.path, a.title, opt(a.thumbnail), opt(a.user_agent), opt(a.referer), opt(a.origin)});
     }},
    {"open_in_vlc",
     [](const CallPayload& p) {
         auto a = corvane::decode_open_in_vlc(p);
         // The optional headers pass through opt, so the row that leaves userAgent out and the row
         // that sends null for it must both give ["u","p",null,null,null].
         return Json::array({a.url, a.path, opt(a.user_agent), opt(a.referer), opt(a.origin)});
     }},
    {"check_player_installed",
     [](const CallPayload& p) {
         auto a = corvane::decode_check_player_installed(p);
         // The path is a plain string and not an optional: leaving it out decodes to "", as in
         // ["mpv",""], and not to null.
         return Json::array({a.player, a.path});
     }},
    {"download_player", [](const CallPayload& p) { return Json(corvane::decode_download_player(p)); }},
    {"close_mpv_process", [](const CallPayload& p) { return Json(corvane::decode_close_mpv_process(p)); }},
};

// One row of the table below. Exactly one of decoded and error is set, and the test picks its path
// by whether error is null.
struct Case {
    // For a row that decodes, this must also be a key of DECODERS, with set_fullscreen as the
    // exception; otherwise the lookup with at() throws.
    const char* command;
    const char* payload; // JSON text
    const char* decoded; // JSON text of the decoded arguments, or nullptr
    const char* error;   // the full rejection text, or nullptr
};

// Several rows sit on the edge of a range. 4294967295 is the largest u32 and decodes, while one
// more is an invalid value. 18446744073709551615 still fits usize, but one more fits no 64-bit
// integer, so the JSON parser hands it over as a double and the text speaks of a floating point
// number, rounded to 18446744073709552000.0.
const Case CASES[] = {
    // The texts given as examples.
    {"set_fullscreen", "{}", nullptr,
     "invalid args `fullscreen` for command `set_fullscreen`: command set_fullscreen missing required key fullscreen"},
    {"get_channel_programs", R"({"channelId":5})", nullptr,
     "invalid args `channelId` for command `get_channel_programs`: invalid type: integer `5`, expected a string"},
    {"close_mpv_process", R"({"processId":-1})", nullptr,
     "invalid args `processId` for command `close_mpv_process`: invalid value: integer `-1`, expected u32"},
    {"close_mpv_process", R"({"processId":4294967296})", nullptr,
     "invalid args `processId` for command `close_mpv_process`: invalid value: integer `4294967296`, expected u32"},
    {"close_mpv_process", R"({"processId":4294967295})", "4294967295", nullptr},
    {"close_mpv_process", R"({"processId":7.0})", nullptr,
     "invalid args `processId` for command `close_mpv_process`: invalid type: floating point `7.0`, expected u32"},
    {"open_in_mpv", R"({"url":"u","path":"","title":"t","thumbnail":7})", nullptr,
     "invalid args `thumbnail` for command `open_in_mpv`: invalid type: integer `7`, expected a string"},

    // Optional strings: missing and null are the same; unknown keys are ignored.
    {"open_in_vlc", R"({"url":"u","path":"p"})", R"(["u","p",null,null,null])", nullptr},
    {"open_in_vlc", R"({"url":"u","path":"p","userAgent":null})", R"(["u","p",null,null,null])", nullptr},
    {"check_player_installed", R"({"player":"mpv"})", R"(["mpv",""])", nullptr},
    {"check_player_installed", R"({"player":"vlc","path":"/opt/My Player.AppImage"})",
     R"(["vlc","/opt/My Player.AppImage"])", nullptr},
    {"open_in_mpv", R"({"url":"u","path":"p","title":"t","user-agent":"UA","origin":"o"})",
     R"(["u","p","t",null,null,null,"o"])", nullptr},

    // Lists of strings.
    {"fetch_epg", R"({"url":"http://a/x.xml"})", nullptr,
     "invalid args `url` for command `fetch_epg`: invalid type: string \"http://a/x.xml\", expected a sequence"},
    {"fetch_epg", R"({"url":[]})", "[]", nullptr},
    {"fetch_epg", R"({"url":["a",1]})", nullptr,
     "invalid args `url` for command `fetch_epg`: invalid type: integer `1`, expected a string"},
    {"fetch_epg", R"({"url":["a",null]})", nullptr,
     "invalid args `url` for command `fetch_epg`: invalid type: null, expected a string"},

    // Sizes, and the reading order naming the first bad key only.
    {"get_epg_by_range", R"({"startTime":"a","endTime":"b","skip":2.5,"limit":1,"playlistChannelNames":[]})", nullptr,
     "invalid args `skip` for command `get_epg_by_range`: invalid type: floating point `2.5`, expected usize"},
    {"get_epg_by_range", R"({"startTime":1,"endTime":"b","skip":2.5})", nullptr,
     "invalid args `startTime` for command `get_epg_by_range`: invalid type: integer `1`, expected a string"},
    {"get_epg_by_range", R"({"startTime":"a","endTime":"b","skip":-3,"limit":1,"playlistChannelNames":[]})", nullptr,
     "invalid args `skip` for command `get_epg_by_range`: invalid value: integer `-3`, expected usize"},
    {"get_epg_by_range",
     R"({"startTime":"a","endTime":"b","skip":0,"limit":18446744073709551615,"playlistChannelNames":["x"]})",
     R"(["a","b",0,18446744073709551615,["x"]])", nullptr},
    {"get_epg_by_range", R"({"startTime":"a","endTime":"b","skip":0,"limit":18446744073709551616})", nullptr,
     "invalid args `limit` for command `get_epg_by_range`: invalid type: floating point `18446744073709552000.0`, "
     "expected usize"},

    // Booleans, keys and payloads that are not objects.
    {"set_fullscreen", R"({"fullscreen":"yes"})", nullptr,
     "invalid args `fullscreen` for command `set_fullscreen`: invalid type: string \"yes\", expected a boolean"},
    {"set_fullscreen", R"({"fullscreen":null})", nullptr,
     "invalid args `fullscreen` for command `set_fullscreen`: invalid type: null, expected a boolean"},
    {"set_fullscreen", R"({"fullscreen":false})", "false", nullptr},
    {"get_channel_programs", R"({"ChannelId":"x"})", nullptr,
     "invalid args `channelId` for command `get_channel_programs`: command get_channel_programs missing required key "
     "channelId"},
    {"get_channel_programs", R"(["x"])", nullptr,
     "invalid args `channelId` for command `get_channel_programs`: command get_channel_programs missing required key "
     "channelId"},
    {"download_content", R"({"url":"u","downloadId":"d","folderPath":"f","title":{}})", nullptr,
     "invalid args `title` for command `download_content`: invalid type: map, expected a string"},
    {"download_content", R"({"url":"u","downloadId":"d","folderPath":"f","title":"t","extra":1})",
     R"(["u","d","f","t"])", nullptr},
    {"download_player", R"({"player":["mpv"]})", nullptr,
     "invalid args `player` for command `download_player`: invalid type: sequence, expected a string"},
    {"delete_file", R"({"filePath":true})", nullptr,
     "invalid args `filePath` for command `delete_file`: invalid type: boolean `true`, expected a string"},
};

// Runs each row of CASES along one of three paths: a rejection goes through the command table,
// set_fullscreen is run and seen through the window, and other accepted payloads go straight to
// their decoder.
TEST(HostCommands, DecodesOrRejectsWithTheExactText) {
    StillWindow window;
    const corvane::CommandTable commands = corvane::host_commands(window);
    corvane::test::NullSink events;
    for (const auto& c : CASES) {
        SCOPED_TRACE(std::string(c.command) + " " + c.payload);
        // The payload always arrives as parsed JSON here, so the numbers have already been sorted
        // into integers and floating point before a decoder sees them; 7.0 stays floating point
        // and is refused as a u32.
        CallPayload payload = Json::parse(c.payload);
        if (c.error) {
            // Through the registered entry: it rejects before its body runs.
            try {
                commands.invoke(c.command, payload, events);
                // Reached only if nothing was thrown. The failure is not fatal, so the remaining
                // rows still run.
                ADD_FAILURE() << "decoded, expected: " << c.error;
            } catch (const corvane::ArgumentError& e) {
                // Compares the whole text, so a change in quoting, key name or wording shows up
                // here.
                EXPECT_EQ(std::string(e.what()), c.error);
            }
        } else if (std::string_view(c.command) == "set_fullscreen") {
            // Starts from true because the accepted row sends false: with the window's initial
            // false, a command that did nothing would pass too.
            window.fullscreen = true;
            EXPECT_EQ(commands.invoke(c.command, payload, events), Json(nullptr));
            EXPECT_EQ(Json(window.fullscreen), Json::parse(c.decoded));
        } else {
            // Calls the decoder alone, since invoking the entry with arguments it accepts would go
            // on to run the command itself. Both sides are compared as JSON values, so spacing in
            // the table's text does not matter.
            EXPECT_EQ(DECODERS.at(c.command)(payload), Json::parse(c.decoded));
        }
    }
}

} // namespace
