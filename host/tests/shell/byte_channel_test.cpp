// Byte calls through the app:// scheme: who may make them and what they answer.
#include "shell/byte_channel.hpp"

#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

using namespace corvane;
using shell::ByteCall;

namespace {

// 32 characters long; the refusal tests derive wrong tokens from it that differ in content or in
// length.
constexpr const char* TOKEN = "0123456789abcdef0123456789abcdef";
// The query is the percent-encoded JSON record {"rid":7}, the one resource id that BodyService
// accepts.
constexpr const char* BODY_URI = "app://localhost/__ipc/http/fetch_read_body?%7B%22rid%22%3A7%7D";

// Answers "fetch_read_body" with bytes that JSON could not carry as they are.
class BodyService : public shell::HostService {
public:
    std::string_view name() const override { return "http"; }
    bool handle(std::string_view, Json, Reply&, shell::CallContext&) override { return false; }
    // Has three outcomes that the channel must tell apart: nullopt for an unknown command
    // (answered with 404), an exception for a failed call (400, with the exception's text) and the
    // bytes themselves.
    std::optional<std::string> call_bytes(std::string_view command, const Json& args) override {
        if (command != "fetch_read_body")
            return std::nullopt;
        // Recorded before the id is checked, so an empty list proves that the call never got here,
        // not merely that it failed.
        seen.push_back(args);
        if (args.value("rid", 0) != 7)
            throw std::runtime_error("resource id " + args.value("rid", Json()).dump() + " is invalid");
        // The explicit length keeps the leading NUL. The byte FF cannot occur in UTF-8, so any
        // detour through text would change the body.
        return std::string("\0\xff{", 3);
    }
    // Goes through call_bytes, so both routes share the same record, the same errors and the same
    // bytes.
    std::optional<shell::BodyFile> call_file(std::string_view command, const Json& args) override {
        auto bytes = call_bytes(command, args);
        return bytes ? std::optional<shell::BodyFile>(shell::BodyFile(*bytes)) : std::nullopt;
    }
    std::vector<Json> seen;
};

// Wires the service, the permission check and the lookup together for one test. The lambdas
// capture this, so a Channel must outlive the calls made through it. Both lists start empty, which
// is why the table tests build a new Channel for each case.
struct Channel {
    BodyService http;
    std::vector<std::string> checked;

    // nullopt means allowed; a string is the refusal text. Keys have the form
    // "plugin:<service>|<command>". Two allowed keys name a service or a command that does not
    // exist, so that the lookups after the check can be reached and their own errors seen.
    shell::ByteCallCheck check() {
        return [this](std::string_view key) -> std::optional<std::string> {
            checked.emplace_back(key);
            if (key == "plugin:http|fetch_read_body" || key == "plugin:other|x" || key == "plugin:http|nope")
                return std::nullopt;
            return "Command " + std::string(key) + " not allowed by ACL";
        };
    }
    shell::ServiceLookup services() {
        return [this](std::string_view name) -> shell::HostService* { return name == "http" ? &http : nullptr; };
    }

    // The callback does the permission check and the call. It is handed to answer_page_call, which
    // must not run it until the token and the origin of the call have been accepted.
    shell::FileOutcome answer_page(const shell::PageCall& call) {
        return shell::answer_page_call(call, TOKEN, [this](const std::string& name, const Json& args) {
            return shell::call_for_file(name, args, check(), services());
        });
    }

    shell::AssetResponse answer(const ByteCall& call) {
        return shell::answer_byte_call(call, TOKEN, [this](const std::string& name, const Json& args) {
            return shell::call_for_bytes(
                name, args,
                [this](std::string_view key) -> std::optional<std::string> {
                    checked.emplace_back(key);
                    if (key == "plugin:http|fetch_read_body" || key == "plugin:other|x" || key == "plugin:http|nope")
                        return std::nullopt;
                    return "Command " + std::string(key) + " not allowed by ACL";
                },
                [this](std::string_view name) -> shell::HostService* { return name == "http" ? &http : nullptr; });
        });
    }
};

} // namespace

// The prefix must stand at the start of the path and end with its slash: "/__ipcx/http" and
// "/assets/__ipc/http/x" remain ordinary asset requests.
TEST(ByteChannel, OnlyAddressesUnderTheCallPrefixAreByteCalls) {
    EXPECT_TRUE(shell::is_byte_call(BODY_URI));
    EXPECT_TRUE(shell::is_byte_call("app://localhost/__ipc/"));
    for (const char* other : {"app://localhost/index.html", "app://localhost/", "app://localhost",
                              "app://localhost/assets/__ipc/http/x", "app://localhost/__ipcx/http"})
        EXPECT_FALSE(shell::is_byte_call(other)) << other;
}

TEST(ByteChannel, RefusesCallsWithoutTheTokenOfThisRunOrFromAnotherView) {
    // As long as the real token, so the refusal has to come from the content. The longer one
    // begins with the complete right token, so a comparison that stopped at the token's length
    // would let it through.
    const std::string wrong(32, '0');
    const std::string longer = std::string(TOKEN) + "0";
    const struct {
        const char* label;
        ByteCall call;
    } cases[] = {
        {"no token", {BODY_URI, "GET", nullptr, true}},
        {"empty token", {BODY_URI, "GET", "", true}},
        {"wrong token", {BODY_URI, "GET", wrong.c_str(), true}},
        {"token with more after it", {BODY_URI, "GET", longer.c_str(), true}},
        {"another web view", {BODY_URI, "GET", TOKEN, false}},
        {"not a GET", {BODY_URI, "POST", TOKEN, true}},
    };
    for (const auto& c : cases) {
        Channel channel;
        // Every refusal looks the same from outside, with one status and one text, so the caller
        // does not learn which condition failed.
        auto response = channel.answer(c.call);
        EXPECT_EQ(response.status, 403) << c.label;
        EXPECT_EQ(response.body, shell::CALL_REFUSED) << c.label;
        EXPECT_TRUE(channel.checked.empty() && channel.http.seen.empty()) << c.label << ": nothing may run";
    }
}

TEST(ByteChannel, HandsTheBytesOverAsTheyAre) {
    Channel channel;
    auto response = channel.answer({BODY_URI, "GET", TOKEN, true});
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, std::string("\0\xff{", 3));
    EXPECT_EQ(*response.header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(*response.header("Cache-Control"), "no-store");
    // Comparing the whole list also shows that the permission is checked exactly once.
    EXPECT_EQ(channel.checked, std::vector<std::string>{"plugin:http|fetch_read_body"});
    ASSERT_EQ(channel.http.seen.size(), 1u);
    EXPECT_EQ(channel.http.seen[0], (Json{{"rid", 7}}));
}

// The rows follow the order of the steps: permission, service, command, arguments. "shell" is not
// a known service either, yet the answer is 403 and not 404, because the permission is checked
// before anything is looked up.
TEST(ByteChannel, AnswersFailuresWithTheTextsOfTheJsonCall) {
    const struct {
        const char* uri;
        int status;
        const char* text;
    } cases[] = {
        {"app://localhost/__ipc/shell/execute", 403, "Command plugin:shell|execute not allowed by ACL"},
        {"app://localhost/__ipc/other/x", 404, "plugin other not found"},
        {"app://localhost/__ipc/http/nope", 404, "Command nope not found"},
        {"app://localhost/__ipc/http/fetch_read_body?%7B%22rid%22%3A8%7D", 400, "resource id 8 is invalid"},
        {"app://localhost/__ipc/http/fetch_read_body?%7Brid", 400, "invalid arguments: the query is not a JSON record"},
    };
    for (const auto& c : cases) {
        Channel channel;
        auto response = channel.answer({c.uri, "GET", TOKEN, true});
        EXPECT_EQ(response.status, c.status) << c.uri;
        EXPECT_EQ(response.body, c.text) << c.uri;
        EXPECT_EQ(*response.header("Content-Type"), "text/plain; charset=utf-8") << c.uri;
    }
}

// The page's extension asks with a user message and gets the memory file.
TEST(PageByteCall, RefusesCallsWithoutTheTokenOfThisRunOrFromAnotherPage) {
    const std::string wrong(32, '0');
    // Drops the first character, leaving 31, so a token of the wrong length is covered from the
    // short side as well.
    const std::string shorter = std::string(TOKEN).substr(1);
    const struct {
        const char* label;
        shell::PageCall call;
    } cases[] = {
        {"no token", {nullptr, "http/fetch_read_body", R"({"rid":7})", true}},
        {"empty token", {"", "http/fetch_read_body", R"({"rid":7})", true}},
        {"wrong token", {wrong.c_str(), "http/fetch_read_body", R"({"rid":7})", true}},
        {"token cut short", {shorter.c_str(), "http/fetch_read_body", R"({"rid":7})", true}},
        {"another view or page", {TOKEN, "http/fetch_read_body", R"({"rid":7})", false}},
    };
    for (const auto& c : cases) {
        Channel channel;
        auto outcome = channel.answer_page(c.call);
        EXPECT_FALSE(outcome.ok) << c.label;
        EXPECT_EQ(outcome.status, 403) << c.label;
        EXPECT_EQ(outcome.error, shell::CALL_REFUSED) << c.label;
        EXPECT_TRUE(channel.checked.empty() && channel.http.seen.empty()) << c.label << ": nothing may run";
    }
}

// The page route takes path and arguments apart and without percent-encoding, but must end in the
// same status and text as the scheme route for the same mistake.
TEST(PageByteCall, HandsTheBytesOverInTheFileOrFailsWithTheTextsOfTheJsonCall) {
    {
        Channel channel;
        auto outcome = channel.answer_page({TOKEN, "http/fetch_read_body", R"({"rid":7})", true});
        // Asserted first, because the file is there to read only when the outcome is ok.
        ASSERT_TRUE(outcome.ok) << outcome.error;
        EXPECT_EQ(outcome.file.read_all(), std::string("\0\xff{", 3));
        EXPECT_EQ(channel.checked, std::vector<std::string>{"plugin:http|fetch_read_body"});
    }
    const struct {
        const char* path;
        const char* args;
        int status;
        const char* text;
    } cases[] = {
        {"shell/execute", "{}", 403, "Command plugin:shell|execute not allowed by ACL"},
        {"other/x", "{}", 404, "plugin other not found"},
        {"http/nope", "{}", 404, "Command nope not found"},
        {"http/fetch_read_body", R"({"rid":8})", 400, "resource id 8 is invalid"},
        {"http/fetch_read_body", "{rid", 400, "invalid arguments: the query is not a JSON record"},
    };
    for (const auto& c : cases) {
        Channel channel;
        auto outcome = channel.answer_page({TOKEN, c.path, c.args, true});
        EXPECT_FALSE(outcome.ok) << c.path;
        EXPECT_EQ(outcome.status, c.status) << c.path;
        EXPECT_EQ(outcome.error, c.text) << c.path;
    }
}

TEST(PageByteCall, ALoneSurrogateInTheArgumentsReadsAsTheReplacementCharacter) {
    // Half an emoji, as JSON.stringify writes a title cut in the middle of one.
    Channel channel;
    auto outcome = channel.answer_page({TOKEN, "http/fetch_read_body", R"({"rid":7,"title":"Filme \ud83d"})", true});
    ASSERT_TRUE(outcome.ok) << outcome.error;
    ASSERT_EQ(channel.http.seen.size(), 1u);
    EXPECT_EQ(channel.http.seen[0]["title"], "Filme \xEF\xBF\xBD");

    auto scheme =
        channel.answer({"app://localhost/__ipc/http/fetch_read_body?%7B%22rid%22%3A7%2C%22t%22%3A%22%5Cud83d%22%7D",
                        "GET", TOKEN, true});
    EXPECT_EQ(scheme.status, 200) << scheme.body;
    // The Channel is shared by both calls, so the second call's arguments are at index 1.
    ASSERT_EQ(channel.http.seen.size(), 2u);
    EXPECT_EQ(channel.http.seen[1]["t"], "\xEF\xBF\xBD");
}
