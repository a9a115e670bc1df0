#include "channel/command_args.hpp"

#include "channel/command_error.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

using corvane::CallBytes;
using corvane::CallPayload;
using corvane::Json;

namespace {

Json opt(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

// Every decoder, with what it decoded written as JSON so a table can say it.
const std::map<std::string, std::function<Json(const CallPayload&)>> DECODERS = {
    {"fetch_epg", [](const CallPayload& p) { return Json(corvane::decode_fetch_epg(p)); }},
    {"get_channel_programs", [](const CallPayload& p) { return Json(corvane::decode_get_channel_programs(p)); }},
    {"get_epg_by_range",
     [](const CallPayload& p) {
         auto a = corvane::decode_get_epg_by_range(p);
         return Json::array({a.start_time, a.end_time, a.skip, a.limit, a.playlist_channel_names});
     }},
    {"download_content",
     [](const CallPayload& p) {
         auto a = corvane::decode_download_content(p);
         return Json::array({a.url, a.download_id, a.folder_path, a.title});
     }},
    {"cancel_download", [](const CallPayload& p) { return Json(corvane::decode_cancel_download(p)); }},
    {"delete_file", [](const CallPayload& p) { return Json(corvane::decode_delete_file(p)); }},
    {"open_file", [](const CallPayload& p) { return Json(corvane::decode_open_file(p)); }},
    {"open_downloads_folder", [](const CallPayload& p) { return Json(corvane::decode_open_downloads_folder(p)); }},
    {"open_in_mpv",
     [](const CallPayload& p) {
         auto a = corvane::decode_open_in_mpv(p);
         return Json::array({a.url, a.path, a.title, opt(a.thumbnail), opt(a.user_agent), opt(a.referer), opt(a.origin)});
     }},
    {"open_in_vlc",
     [](const CallPayload& p) {
         auto a = corvane::decode_open_in_vlc(p);
         return Json::array({a.url, a.path, opt(a.user_agent), opt(a.referer), opt(a.origin)});
     }},
    {"check_player_installed", [](const CallPayload& p) { return Json(corvane::decode_check_player_installed(p)); }},
    {"download_player", [](const CallPayload& p) { return Json(corvane::decode_download_player(p)); }},
    {"close_mpv_process", [](const CallPayload& p) { return Json(corvane::decode_close_mpv_process(p)); }},
    {"set_fullscreen", [](const CallPayload& p) { return Json(corvane::decode_set_fullscreen(p)); }},
};

struct Case {
    const char* command;
    const char* payload; // JSON text
    const char* decoded; // JSON text of the decoded arguments, or nullptr
    const char* error;   // the full rejection text, or nullptr
};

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

TEST(CommandArgs, DecodesOrRejectsWithTheExactText) {
    for (const auto& c : CASES) {
        SCOPED_TRACE(std::string(c.command) + " " + c.payload);
        const auto& decode = DECODERS.at(c.command);
        CallPayload payload = Json::parse(c.payload);
        if (c.error) {
            try {
                decode(payload);
                ADD_FAILURE() << "decoded, expected: " << c.error;
            } catch (const corvane::CommandError& e) {
                EXPECT_EQ(std::string(e.what()), c.error);
            }
        } else {
            EXPECT_EQ(decode(payload), Json::parse(c.decoded));
        }
    }
}

TEST(CommandArgs, BytesPayloadFailsEveryKeyIncludingOptionalOnes) {
    const CallPayload bytes = CallBytes{1, 2, 3};
    try {
        corvane::decode_cancel_download(bytes);
        ADD_FAILURE() << "decoded a bytes payload";
    } catch (const corvane::CommandError& e) {
        EXPECT_STREQ(e.what(), "invalid args `downloadId` for command `cancel_download`: command cancel_download "
                               "expected a value for key downloadId but the IPC call used a bytes payload");
    }
    corvane::ArgumentReader reader("open_in_mpv", bytes);
    EXPECT_THROW(reader.optional_string("thumbnail"), corvane::CommandError);
}

TEST(CommandArgs, DescribesWhatWasFound) {
    const std::pair<Json, const char*> cases[] = {
        {Json::parse("2.5"), "floating point `2.5`"},
        {Json::parse("3.0"), "floating point `3.0`"},
        {Json::parse("1e2"), "floating point `100.0`"},
        {Json::parse("1e20"), "floating point `100000000000000000000.0`"},
        {Json::parse("0.00015"), "floating point `0.00015`"},
        {Json::parse("-1e-7"), "floating point `-0.0000001`"},
        {Json::parse("0.1"), "floating point `0.1`"},
        {Json::parse("-9223372036854775808"), "integer `-9223372036854775808`"},
        {Json::parse("18446744073709551615"), "integer `18446744073709551615`"},
        {Json::parse(R"("a\"b\\c\nd\te\u0001")"), R"(string "a\"b\\c\nd\te\u{1}")"},
        {Json::parse(R"("")"), R"(string "")"},
        {Json::parse("false"), "boolean `false`"},
        {Json::parse("null"), "null"},
        {Json::parse("[]"), "sequence"},
        {Json::parse("{}"), "map"},
    };
    for (const auto& [value, text] : cases) {
        SCOPED_TRACE(value.dump());
        EXPECT_EQ(corvane::describe_found(value), text);
    }
}

} // namespace
