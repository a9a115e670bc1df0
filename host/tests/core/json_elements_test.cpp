/*
 * Checks a reader that walks a JSON array and hands the members of each object in it to a visitor,
 * returning the shape of the text and the number of elements. Recorder turns those calls into one
 * string per object: begin_object clears the working string, member appends to it and end_object
 * stores it. The tests compare these strings with the expected ones. Objects arrive while the text
 * is still being read, so a caller can trust them only after the returned shape is known not to be
 * invalid.
 */
#include "core/json_elements.hpp"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::json_elements {
namespace {

// Writes each object down as "key=kind:value;…", wanting every key but "skip".
class Recorder : public Visitor {
public:
    // A key refused here is not reported to member(), but its value must still be well formed: the
    // refusal test has broken values under "skip".
    bool wants(std::string_view key) override { return key != "skip"; }
    void begin_object() override { current.clear(); }
    void member(std::string_view key, const Value& value) override {
        current += std::string(key) + "=";
        switch (value.kind) {
        case Value::Kind::null:
            current += "null";
            break;
        case Value::Kind::boolean:
            current += value.boolean ? "bool:true" : "bool:false";
            break;
        case Value::Kind::integer:
            current += "int:" + std::to_string(value.integer);
            break;
        case Value::Kind::real:
            // std::to_string prints six decimals, so 1.5 is recorded as "1.500000".
            current += "real:" + std::to_string(value.real);
            break;
        case Value::Kind::text:
            current += "text:" + std::string(value.text);
            break;
        case Value::Kind::nested:
            // A nested array or object arrives as its JSON text and is not walked member by
            // member.
            current += "nested:" + std::string(value.text);
            break;
        }
        current += ";";
    }
    // An empty object also stores its empty string, which keeps the list in step with the objects
    // read.
    void end_object() override { objects.push_back(current); }

    std::string current;
    std::vector<std::string> objects;
};

TEST(JsonElements, HandsOverEachObjectsMembersAsTheyAreRead) {
    Recorder recorder;
    const auto pass = read(R"( [ {"a": 1, "b": "x", "skip": [1, {"q": 2}], "c": null},
        {"n": -0, "f": 1.5, "g": 1.0, "h": 1e3, "big": 12345678901234567, "t": true, "u": false},
        {"o": {"k": [1, 2]}, "l": [ ]}, {} ] )",
                           recorder);
    EXPECT_EQ(pass.shape, Shape::array);
    EXPECT_EQ(pass.elements, 4u);
    ASSERT_EQ(recorder.objects.size(), 4u);
    EXPECT_EQ(recorder.objects[0], "a=int:1;b=text:x;c=null;");
    // Numbers as a JavaScript number holds them: whole ones are integers,
    // past 2^53 rounded to the nearest double.
    EXPECT_EQ(recorder.objects[1], "n=int:0;f=real:1.500000;g=int:1;h=int:1000;big=int:12345678901234568;t=bool:true;"
                                   "u=bool:false;");
    // The nested text keeps the spacing of the source, as the blank in "[ ]" shows.
    EXPECT_EQ(recorder.objects[2], R"(o=nested:{"k": [1, 2]};l=nested:[ ];)");
    EXPECT_EQ(recorder.objects[3], "");
}

TEST(JsonElements, TextsAreDecodedAndMendedAsThePageDecodesThem) {
    // Each byte that cannot start a character gives its own replacement, so FF FE yields two,
    // while the cut sequence E2 82 yields one. Nested text is mended as well, and a leading byte
    // order mark is skipped.
    const struct {
        std::string json;
        std::string text;
    } cases[] = {
        {R"(["x",{"v":"a\"b\\c\/d\n\t"}])", "a\"b\\c/d\n\t"},
        {R"([{"v":"\u00e1gua \ud83d\ude00"}])", "\xC3\xA1gua \xF0\x9F\x98\x80"},
        {R"([{"v":"lone \ud83d end"}])", "lone \xEF\xBF\xBD end"},
        {R"([{"v":"low \ude00"}])", "low \xEF\xBF\xBD"},
        {"[{\"v\":\"bad \xFF\xFE byte\"}]", "bad \xEF\xBF\xBD\xEF\xBF\xBD byte"},
        {"[{\"v\":\"cut \xE2\x82 euro\"}]", "cut \xEF\xBF\xBD euro"},
        {"[{\"v\":\"\xE2\x82\xAC kept\"}]", "\xE2\x82\xAC kept"},
        {"[{\"v\":[\"\xFF\"]}]", "[\"\xEF\xBF\xBD\"]"},
        {"\xEF\xBB\xBF[{\"v\":\"after a byte order mark\"}]", "after a byte order mark"},
    };
    for (const auto& c : cases) {
        Recorder recorder;
        const auto pass = read(c.json, recorder);
        ASSERT_EQ(pass.shape, Shape::array) << c.json;
        ASSERT_EQ(recorder.objects.size(), 1u) << c.json;
        const auto& got = recorder.objects[0];
        // The record reads "v=text:..." or "v=nested:...". The key holds no colon, so the first
        // one ends the kind, and colons in the value do no harm.
        const auto value = got.substr(got.find(':') + 1);
        EXPECT_EQ(value, c.text + ";") << c.json;
    }
}

TEST(JsonElements, TellsTheShapeOfAnythingButAnArray) {
    const struct {
        std::string json;
        Shape shape;
    } cases[] = {
        {R"({"user_info": {"auth": 0}})", Shape::object},
        {R"("text")", Shape::text},
        {"-12.5e2", Shape::number},
        {" true ", Shape::boolean},
        {"null", Shape::null},
        {"[]", Shape::array},
    };
    for (const auto& c : cases) {
        Recorder recorder;
        const auto pass = read(c.json, recorder);
        EXPECT_EQ(pass.shape, c.shape) << c.json;
        // Elements are counted for a top-level array alone, so an object at the top gives 0 and
        // its members are not handed over.
        EXPECT_EQ(pass.elements, 0u) << c.json;
        EXPECT_TRUE(recorder.objects.empty()) << c.json;
    }
}

TEST(JsonElements, RefusesWhatJsonParseRefusesWhereverItStands) {
    const std::string cases[] = {
        "",
        "   ",
        "<html><body>Forbidden</body></html>",
        "[",
        "[{}",
        "[{},]",
        "[{\"a\":1,}]",
        "[{\"a\" 1}]",
        "[{1:1}]",
        "[01]",
        "[1.]",
        "[.5]",
        "[-]",
        "[1e]",
        "[+1]",
        "[tru]",
        "[nul]",
        "[NaN]",
        "[{\"a\":1}] x",
        "[\"tab\there\"]",
        "[\"\\x\"]",
        "[\"\\u12G4\"]",
        "[\"open]",
        "[\xFF]",
        "[{\"skip\": [1, {\"q\": }]}]",
        "[{\"skip\": \"\\q\"}]",
        "[{\"a\":1}{\"b\":2}]",
        "{\"a\":1,}",
    };
    for (const auto& json : cases) {
        Recorder recorder;
        // Just the shape is checked, because objects ahead of the fault may already have been
        // recorded.
        EXPECT_EQ(read(json, recorder).shape, Shape::invalid) << json;
    }
    Recorder recorder;
    // The 600 brackets on each side balance, so the refusal is due to the depth of nesting and not
    // to the grammar.
    EXPECT_EQ(read(std::string(600, '[') + std::string(600, ']'), recorder).shape, Shape::invalid);
}

TEST(JsonElements, CountsElementsThatAreNotObjectsWithoutHandingThemOver) {
    Recorder recorder;
    const auto pass = read(R"([1, "two", null, [ {"a": 1} ], {"b": 2}, true])", recorder);
    EXPECT_EQ(pass.shape, Shape::array);
    // All six top-level elements count, but {"a": 1} lies inside an inner array and is not handed
    // over.
    EXPECT_EQ(pass.elements, 6u);
    ASSERT_EQ(recorder.objects.size(), 1u);
    EXPECT_EQ(recorder.objects[0], "b=int:2;");
}

TEST(JsonElements, AFaultFoundLateFollowsTheObjectsHandedOverAndAVisitorsErrorStopsThePass) {
    Recorder recorder;
    const auto pass = read(R"([{"a":1},{"a":2},{"a":)", recorder);
    EXPECT_EQ(pass.shape, Shape::invalid);
    // The two complete objects stay recorded although the third is cut off. The reader takes
    // nothing back, so undoing their effects is up to the caller.
    EXPECT_EQ(recorder.objects.size(), 2u);

    class Refuser : public Recorder {
        void end_object() override { throw std::runtime_error("refused"); }
    } refuser;
    // The visitor's exception leaves read() with its type intact and is not turned into an invalid
    // shape.
    EXPECT_THROW(read(R"([{"a":1},{"a":2}])", refuser), std::runtime_error);
}

} // namespace
} // namespace corvane::json_elements
