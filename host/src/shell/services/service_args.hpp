// Reading the argument records of host-service commands.
#pragma once

#include "core/json.hpp"
#include "core/json_args.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::shell {

// The services name what they found by its JSON type: "invalid type: number,
// expected a string".
inline JsonArgs service_args(const Json& args, std::string_view command) {
    return JsonArgs(command, &args, FoundNaming::json_type);
}

// "invalid args `{key}` for command `{command}`: {reason}", the channel's
// argument error.
inline ArgumentError invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
    return argument_error(command, key, reason);
}

inline std::string string_arg(const Json& args, std::string_view key, std::string_view command) {
    return service_args(args, command).string(key);
}

inline std::optional<std::string> optional_string_arg(const Json& args, std::string_view key,
                                                      std::string_view command) {
    return service_args(args, command).optional_string(key);
}

inline bool bool_arg(const Json& args, std::string_view key, std::string_view command, bool fallback) {
    return service_args(args, command).optional_boolean(key).value_or(fallback);
}

inline std::uint64_t uint_arg(const Json& args, std::string_view key, std::string_view command) {
    return service_args(args, command).unsigned_number(key, "an unsigned integer");
}

} // namespace corvane::shell
