/*
 * Turns the bridge's text into a checked call and wraps results in the text sent back. The token
 * is tested before the rest of the message is used. A caller must look at refusal first, because
 * the other fields are filled in only when it is empty.
 */
#include "shell/script_call.hpp"

#include "core/json_text.hpp"
#include "shell/byte_channel.hpp"

namespace corvane::shell {

ScriptCall read_script_call(std::string_view text, std::string_view token) {
    ScriptCall call;
    Json message = parse_json_text(text);
    if (message.is_discarded()) {
        // The bridge writes the token first: a text that starts with it came
        // from the page, which only got the rest wrong.
        const std::string from_page = "{\"token\":\"" + std::string(token) + "\"";
        call.refusal = !token.empty() && text.rfind(from_page, 0) == 0 ? CALL_NOT_JSON : CALL_REFUSED;
        return call;
    }
    // A message that is not an object counts as one without a token. An empty expected token
    // refuses every call.
    auto given = message.is_object() ? message.find("token") : message.end();
    if (token.empty() || given == message.end() || !given->is_string() ||
        given->get_ref<const std::string&>() != token) {
        call.refusal = CALL_REFUSED;
        return call;
    }
    // A message with both held and cmd is a request for a piece; its cmd is not looked at.
    if (auto held = message.find("held"); held != message.end()) {
        if (!held->is_number_unsigned()) {
            call.refusal = NO_COMMAND_NAME;
            return call;
        }
        call.held = held->get<std::uint64_t>();
        return call;
    }
    auto cmd = message.find("cmd");
    if (cmd == message.end() || !cmd->is_string()) {
        call.refusal = NO_COMMAND_NAME;
        return call;
    }
    call.command = std::move(cmd->get_ref<std::string&>());
    auto args = message.find("args");
    call.args = args == message.end() ? Json::object() : std::move(*args);
    return call;
}

std::string answer_envelope(bool ok, std::string json_or_text) {
    if (!ok)
        return json_text(Json{{"ok", false}, {"error", std::move(json_or_text)}});
    // The text goes in unchecked, so it must already be valid JSON: 7 becomes
    // {"ok":true,"value":7}.
    json_or_text.insert(0, "{\"ok\":true,\"value\":");
    json_or_text += '}';
    return json_or_text;
}

std::string held_envelope(std::uint64_t id, std::size_t pieces) {
    return "{\"ok\":true,\"held\":" + std::to_string(id) + ",\"pieces\":" + std::to_string(pieces) + "}";
}

} // namespace corvane::shell
