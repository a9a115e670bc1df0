// Reading the JSON arguments of the host's own commands.
#pragma once

#include "core/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvane {

// What a call carries: a JSON value, or raw bytes (which no command reads).
using CallBytes = std::vector<std::uint8_t>;
using CallPayload = std::variant<Json, CallBytes>;

// How a decoding failure names what it found: "integer `5`", "string \"a\"", "map"…
std::string describe_found(const Json& value);

// Reads the arguments of one command. Every failure throws CommandError with
// the full rejection text: "invalid args `K` for command `C`: reason".
class ArgumentReader {
public:
    ArgumentReader(std::string_view command, const CallPayload& payload);

    std::string string(std::string_view key) const;
    std::optional<std::string> optional_string(std::string_view key) const;
    std::vector<std::string> strings(std::string_view key) const;
    std::uint64_t usize(std::string_view key) const;
    std::uint32_t u32(std::string_view key) const;
    bool boolean(std::string_view key) const;

private:
    // The member for key, or nullptr when the key is missing or the payload is
    // not an object. Throws for a bytes payload.
    const Json* member(std::string_view key) const;
    [[noreturn]] void fail(std::string_view key, const std::string& reason) const;
    [[noreturn]] void type_error(std::string_view key, const Json& found, std::string_view expected) const;
    std::uint64_t unsigned_value(std::string_view key, std::string_view kind, std::uint64_t max) const;

    std::string m_command;
    const CallPayload& m_payload;
};

} // namespace corvane
