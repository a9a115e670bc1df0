// The channel's JSON texts: lone surrogate escapes in, bytes that are not UTF-8 out.
#include "core/json_text.hpp"

#include <string>

#include <gtest/gtest.h>

using namespace corvane;

namespace {

// "\uFFFD" as UTF-8.
const std::string R = "\xEF\xBF\xBD";

} // namespace

TEST(JsonText, LoneSurrogateEscapesReadAsTheReplacementCharacter) {
    struct Case {
        const char* text;
        std::string title;
    } cases[] = {
        {R"({"title":"Filme \ud83d"})", "Filme " + R},
        {R"({"title":"\ud83d cut"})", R + " cut"},
        {R"({"title":"\ude00 low alone"})", R + " low alone"},
        {R"({"title":"\ud83d\ud83d\ude00"})", R + "\xF0\x9F\x98\x80"},
        {R"({"title":"\uD83D\uDE00 pair, upper case"})", "\xF0\x9F\x98\x80 pair, upper case"},
        {R"({"title":"\ud83d\n"})", R + "\n"},
        {R"({"title":"\ud83d\u0041"})", R + "A"},
        // An escaped backslash followed by the letters is no escape at all.
        {R"({"title":"\\ud83d"})", "\\ud83d"},
        {R"({"title":"\\\ud83d"})", "\\" + R},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Json value = parse_json_text(c.text);
        ASSERT_FALSE(value.is_discarded());
        EXPECT_EQ(value["title"], c.title);
    }
    // In keys and deep inside as well.
    const Json deep = parse_json_text(R"({"k\udc00":[{"a":["\ud800"]}]})");
    ASSERT_FALSE(deep.is_discarded());
    EXPECT_EQ(deep["k" + R][0]["a"][0], R);
}

TEST(JsonText, TextsThatAreNotJsonStayRefused) {
    for (const char* text : {"", "{", R"({"a":"\ud83d)", R"({"a":"\u12"})", R"({"a":"\x"})", "{\"a\":1}\\"})
        EXPECT_TRUE(parse_json_text(text).is_discarded()) << text;
}

TEST(JsonText, BytesThatAreNotUtf8AreWrittenAsTheReplacementCharacter) {
    const Json value = {{"server", "Serveur Fran\xE7"
                                   "ais"},
                        {"ok", "\xC3\xA7"}};
    EXPECT_EQ(json_text(value), "{\"server\":\"Serveur Fran" + R + "ais\",\"ok\":\"\xC3\xA7\"}");
}
