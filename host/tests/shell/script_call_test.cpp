// A call as the bridge posts it: who may make it, how it is read, and the text its answer goes back in.
#include "shell/byte_channel.hpp"
#include "shell/script_call.hpp"

#include <string>

#include <gtest/gtest.h>

using namespace corvane;
using shell::read_script_call;

namespace {

// Checks the text that passes between the page's bridge and the host, in both directions.
// read_script_call first wants the page's token, then yields a command with its arguments or the
// number of a held answer; an empty refusal means the call may go on. The envelope functions build
// the JSON text that goes back. The tests share this token through message(), so each one spells
// out just the rest of its call.
constexpr const char* TOKEN = "0123456789abcdef0123456789abcdef";

// The text in rest is a list of members without outer braces, and it is not checked: "held":7
// gives {"token":"0123...","held":7}, while an unbalanced rest gives broken JSON, which one case
// below relies on.
std::string message(const std::string& rest) { return std::string("{\"token\":\"") + TOKEN + "\"," + rest + "}"; }

} // namespace

TEST(ScriptCall, ACallWithThePagesTokenRunsEvenWithHalfAnEmojiInItsArguments) {
    const auto call = read_script_call(
        message(R"("cmd":"plugin:sql|execute","args":{"db":"sqlite:database.db","values":["Filme \ud83d",1]})"), TOKEN);
    ASSERT_EQ(call.refusal, "");
    EXPECT_EQ(call.command, "plugin:sql|execute");
    EXPECT_EQ(call.args["values"], Json::array({"Filme \xEF\xBF\xBD", 1}));

    // A call that leaves out args gets an empty object, not null.
    const auto bare = read_script_call(message(R"("cmd":"get_mpv_processes")"), TOKEN);
    ASSERT_EQ(bare.refusal, "");
    EXPECT_EQ(bare.args, Json::object());
}

TEST(ScriptCall, OnlyACallWithoutThePagesTokenIsRefusedAsNotFromThePage) {
    const std::string wrong(32, '0');
    // Broken JSON has two outcomes. In the row with the page's token, args opens a brace that the
    // final one closes, leaving the outer object open; the token is still recognised, so the
    // refusal is CALL_NOT_JSON. Without it, "{token" is CALL_REFUSED.
    const struct {
        const char* label;
        std::string text;
        const char* refusal;
    } cases[] = {
        {"wrong token", R"({"token":")" + wrong + R"(","cmd":"x","args":{}})", shell::CALL_REFUSED},
        {"no token", R"({"cmd":"x","args":{}})", shell::CALL_REFUSED},
        {"token of another type", R"({"token":7,"cmd":"x"})", shell::CALL_REFUSED},
        {"not an object", R"(["token"])", shell::CALL_REFUSED},
        {"not JSON, no token", "{token", shell::CALL_REFUSED},
        {"not JSON after the page's token", message(R"("cmd":"x","args":{)"), shell::CALL_NOT_JSON},
        {"no command name", message(R"("args":{})"), shell::NO_COMMAND_NAME},
        {"command name of another type", message(R"("cmd":5)"), shell::NO_COMMAND_NAME},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(read_script_call(c.text, TOKEN).refusal, c.refusal);
    }
    // A run without a token admits nothing.
    EXPECT_EQ(read_script_call(R"({"token":"","cmd":"x"})", "").refusal, shell::CALL_REFUSED);
}

TEST(ScriptCall, TheBridgeAsksForTheNextPieceOfAHeldAnswerWithThePagesToken) {
    const auto piece = read_script_call(message(R"("held":7)"), TOKEN);
    ASSERT_EQ(piece.refusal, "");
    EXPECT_EQ(piece.held, 7u);
    EXPECT_EQ(piece.command, "");

    EXPECT_EQ(read_script_call(R"({"token":")" + std::string(32, '0') + R"(","held":7})", TOKEN).refusal,
              shell::CALL_REFUSED);
    // None of these is a non-negative whole number, so held counts as absent, and with no cmd
    // either the call has no command name.
    for (const char* held : {R"("held":-1)", R"("held":"7")", R"("held":1.5)"}) {
        SCOPED_TRACE(held);
        EXPECT_EQ(read_script_call(message(held), TOKEN).refusal, shell::NO_COMMAND_NAME);
    }
    EXPECT_FALSE(read_script_call(message(R"("cmd":"x")"), TOKEN).held);
    EXPECT_EQ(shell::held_envelope(7, 134), R"({"ok":true,"held":7,"pieces":134})");
}

TEST(ScriptCall, AnswersAreWrittenAsOneJsonTextThatIsAlwaysUtf8) {
    // The value is placed in the envelope as JSON, without quotes around it, whereas an error
    // becomes a JSON string. The flag chooses between the two keys.
    EXPECT_EQ(shell::answer_envelope(true, R"({"a":[1,2]})"), R"({"ok":true,"value":{"a":[1,2]}})");
    EXPECT_EQ(shell::answer_envelope(false, "resource id 3 is invalid"),
              R"({"ok":false,"error":"resource id 3 is invalid"})");
    // An error text carrying bytes from outside (a file name, a server's
    // text) that are not UTF-8.
    EXPECT_EQ(shell::answer_envelope(false, "failed to open file at path: /tmp/Fran\xE7"
                                            "ais"),
              "{\"ok\":false,\"error\":\"failed to open file at path: /tmp/Fran\xEF\xBF\xBD"
              "ais\"}");
}
