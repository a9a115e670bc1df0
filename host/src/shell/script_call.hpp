// One call as the bridge posts it, a JSON text {"token", "cmd", "args"}, and
// the one JSON text its answer goes back in; or the bridge asking for the next
// piece of a held answer, {"token", "held"}. No GTK here.
#pragma once

#include "core/json.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::shell {

inline constexpr const char* CALL_NOT_JSON = "invalid arguments: the call is not a JSON text";
inline constexpr const char* NO_COMMAND_NAME = "call refused: no command name";

struct ScriptCall {
    // Empty when the call goes on; otherwise the text it is refused with.
    std::string refusal;
    std::string command;
    Json args;
    // Set when the bridge asks for the next piece of this held answer instead.
    std::optional<std::uint64_t> held;
};

// Reads the call and checks it carries this run's token.
ScriptCall read_script_call(std::string_view text, std::string_view token);

// {"ok":true,"value":<json>} or {"ok":false,"error":<text>}; the value's text
// is taken over, so a large answer is not copied when it has room to spare.
std::string answer_envelope(bool ok, std::string json_or_text);

// {"ok":true,"held":<id>,"pieces":<n>}: the value's JSON text is to be taken
// in n pieces and joined.
std::string held_envelope(std::uint64_t id, std::size_t pieces);

} // namespace corvane::shell
