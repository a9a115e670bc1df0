// The one JSON argument reader, in each of the wordings its callers use.
#include "core/json_args.hpp"

#include <string>

#include <gtest/gtest.h>

using corvane::FoundNaming;
using corvane::Json;
using corvane::JsonArgs;

namespace {

// Picks the reader by name, with "k" as the key. A name not listed here, such as
// "optional_string", falls through to the last reader. Results become Json so that one return type
// serves them all.
Json read(const JsonArgs& in, const std::string& kind) {
    if (kind == "string")
        return in.string("k");
    if (kind == "strings")
        return in.strings("k");
    if (kind == "boolean")
        return in.boolean("k");
    // The text "u32" goes into the error message, while the number is the upper bound that is
    // enforced. The two are separate arguments and have to be kept in step.
    if (kind == "u32")
        return in.unsigned_number("k", "u32", 0xffffffffu);
    auto value = in.optional_string("k");
    // An empty optional becomes a JSON null, as Json is the common return type.
    return value ? Json(*value) : Json(nullptr);
}

// One bad value, and the reason each wording gives for it.
struct Case {
    // The name that read() takes to choose a reader. The three last fields hold the reason
    // expected under each FoundNaming value.
    const char* read;
    const char* args;
    const char* described;
    const char* json_type;
    const char* unnamed;
};

// Arguments that are no object, such as "[]", give the same reason as an object without the key.
// The unnamed wording does not even tell a lacking key from a wrong type. 4294967296 is one above
// the u32 limit, and 2.0 is refused as a floating point number although it is whole.
const Case CASES[] = {
    {"string", "{}", "command c missing required key k", "command c missing required key k", "expected a string"},
    {"string", "[]", "command c missing required key k", "command c missing required key k", "expected a string"},
    {"string", R"({"k":5})", "invalid type: integer `5`, expected a string", "invalid type: number, expected a string",
     "expected a string"},
    {"string", R"({"k":null})", "invalid type: null, expected a string", "invalid type: null, expected a string",
     "expected a string"},
    {"optional_string", R"({"k":{}})", "invalid type: map, expected a string",
     "invalid type: object, expected a string", "expected a string"},
    {"strings", R"({"k":"a"})", R"(invalid type: string "a", expected a sequence)",
     "invalid type: string, expected a sequence", "expected a sequence"},
    {"strings", R"({"k":["a",true]})", "invalid type: boolean `true`, expected a string",
     "invalid type: boolean, expected a string", "expected a string"},
    {"boolean", R"({"k":[1]})", "invalid type: sequence, expected a boolean", "invalid type: array, expected a boolean",
     "expected a boolean"},
    // Out of range: only the described wording can tell the value from its type.
    {"u32", R"({"k":-1})", "invalid value: integer `-1`, expected u32", "invalid type: number, expected u32",
     "expected u32"},
    {"u32", R"({"k":4294967296})", "invalid value: integer `4294967296`, expected u32",
     "invalid type: number, expected u32", "expected u32"},
    {"u32", R"({"k":2.0})", "invalid type: floating point `2.0`, expected u32", "invalid type: number, expected u32",
     "expected u32"},
};

TEST(JsonArgs, EachWordingNamesWhatItFound) {
    for (const auto& c : CASES) {
        // JsonArgs is given a pointer to this value, so it is kept in a variable that outlives the
        // reads below.
        const Json args = Json::parse(c.args);
        const std::pair<FoundNaming, const char*> wordings[] = {
            {FoundNaming::described, c.described},
            {FoundNaming::json_type, c.json_type},
            {FoundNaming::unnamed, c.unnamed},
        };
        for (const auto& [naming, reason] : wordings) {
            SCOPED_TRACE(std::string(c.read) + " " + c.args + " " + std::to_string(static_cast<int>(naming)));
            try {
                read(JsonArgs("c", &args, naming), c.read);
                // ADD_FAILURE records the error and goes on, whereas FAIL would leave the test and
                // skip the remaining wordings and cases.
                ADD_FAILURE() << "read, expected: " << reason;
            } catch (const corvane::ArgumentError& e) {
                // The prefix naming key and command is the same in each wording; only the reason
                // after it changes.
                EXPECT_EQ(std::string(e.what()), std::string("invalid args `k` for command `c`: ") + reason);
            }
        }
    }
}

TEST(JsonArgs, ReadsGoodValuesAlike) {
    // 4294967295 is the largest u32, so it sits exactly on the bound passed below and has to be
    // accepted.
    const Json args = Json::parse(R"({"s":"x","n":null,"list":["a","b"],"b":false,"u":4294967295,"i":7})");
    // The wording may affect error texts only, so good values have to read the same under all
    // three.
    for (FoundNaming naming : {FoundNaming::described, FoundNaming::json_type, FoundNaming::unnamed}) {
        const JsonArgs in("c", &args, naming);
        EXPECT_EQ(in.string("s"), "x");
        // For the optional readers a null counts as absent, while the required string reader
        // refuses it.
        EXPECT_EQ(in.optional_string("n"), std::nullopt);
        EXPECT_EQ(in.optional_string("missing"), std::nullopt);
        EXPECT_EQ(in.strings("list"), (std::vector<std::string>{"a", "b"}));
        EXPECT_EQ(in.boolean("b"), false);
        EXPECT_EQ(in.optional_boolean("n"), std::nullopt);
        EXPECT_EQ(in.unsigned_number("u", "u32", 0xffffffffu), 0xffffffffu);
        // No bound is passed here, and "usize" is merely the name used in a message.
        EXPECT_EQ(in.unsigned_number("i", "usize"), 7u);
    }
    // A value built in code is a signed integer even when positive.
    const Json built{{"i", 7}};
    EXPECT_EQ(JsonArgs("c", &built, FoundNaming::described).unsigned_number("i", "usize"), 7u);
}

TEST(JsonArgs, DescribesWhatWasFound) {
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
