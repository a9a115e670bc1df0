// Reading the argument records of host-service commands.
#pragma once

#include "core/json.hpp"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace corvane::shell {

// "invalid args `{key}` for command `{command}`: {reason}", the channel's
// argument error.
inline std::runtime_error invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
    return std::runtime_error("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                              "`: " + std::string(reason));
}

inline std::string string_arg(const Json& args, std::string_view key, std::string_view command) {
    if (!args.is_object() || !args.contains(key))
        throw invalid_args(key, command, "command " + std::string(command) + " missing required key " +
                                             std::string(key));
    const Json& value = args[std::string(key)];
    if (!value.is_string())
        throw invalid_args(key, command, "invalid type: " + std::string(value.type_name()) + ", expected a string");
    return value.get<std::string>();
}

inline std::optional<std::string> optional_string_arg(const Json& args, std::string_view key,
                                                      std::string_view command) {
    if (!args.is_object() || !args.contains(key) || args[std::string(key)].is_null())
        return std::nullopt;
    return string_arg(args, key, command);
}

inline bool bool_arg(const Json& args, std::string_view key, std::string_view command, bool fallback) {
    if (!args.is_object() || !args.contains(key) || args[std::string(key)].is_null())
        return fallback;
    const Json& value = args[std::string(key)];
    if (!value.is_boolean())
        throw invalid_args(key, command, "invalid type: " + std::string(value.type_name()) + ", expected a boolean");
    return value.get<bool>();
}

inline std::uint64_t uint_arg(const Json& args, std::string_view key, std::string_view command) {
    if (!args.is_object() || !args.contains(key))
        throw invalid_args(key, command, "command " + std::string(command) + " missing required key " +
                                             std::string(key));
    const Json& value = args[std::string(key)];
    if (!value.is_number_unsigned() && !(value.is_number_integer() && value.get<std::int64_t>() >= 0))
        throw invalid_args(key, command, "invalid type: " + std::string(value.type_name()) +
                                             ", expected an unsigned integer");
    return value.get<std::uint64_t>();
}

} // namespace corvane::shell
