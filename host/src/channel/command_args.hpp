// Reading the JSON arguments of the host's own commands.
#pragma once

#include "core/json.hpp"
#include "core/json_args.hpp"

#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

namespace corvane {

// What a call carries: a JSON value, or raw bytes (which no command reads).
using CallBytes = std::vector<std::uint8_t>;
using CallPayload = std::variant<Json, CallBytes>;

// Reads the arguments of one command. Every failure throws ArgumentError with
// the full rejection text: "invalid args `K` for command `C`: reason", naming
// what it found as "integer `5`", "string \"a\"", "map"…
class ArgumentReader : public JsonArgs {
public:
    ArgumentReader(std::string_view command, const CallPayload& payload);

    std::uint64_t usize(std::string_view key) const;
    std::uint32_t u32(std::string_view key) const;
};

} // namespace corvane
