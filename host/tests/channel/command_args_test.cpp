#include "channel/command_args.hpp"

#include "channel/command_error.hpp"

#include <gtest/gtest.h>

#include <string>

using corvane::CallBytes;
using corvane::CallPayload;
using corvane::Json;

namespace {

TEST(CommandArgs, BytesPayloadFailsEveryKeyIncludingOptionalOnes) {
    const CallPayload bytes = CallBytes{1, 2, 3};
    try {
        corvane::ArgumentReader("cancel_download", bytes).string("downloadId");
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
