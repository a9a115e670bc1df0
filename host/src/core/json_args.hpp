// Reading one call's JSON argument record, with the exact texts a bad value
// is rejected with: "invalid args `K` for command `C`: reason".
#pragma once

#include "core/json.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// A call's arguments could not be read; what() is the full rejection text.
class ArgumentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "invalid args `K` for command `C`: reason".
ArgumentError argument_error(std::string_view command, std::string_view key, std::string_view reason);

// How a failure names the value found where another was expected. Each caller
// keeps the wording its page has always seen.
enum class FoundNaming {
    // "invalid type: integer `5`, expected a string"; a number out of range is
    // an "invalid value". The host's own commands.
    described,
    // "invalid type: number, expected a string", the JSON type alone. The
    // host services.
    json_type,
    // "expected a string", for a missing value as for a wrong one.
    unnamed,
};

// "integer `5`", "string \"a\"", "floating point `2.5`", "map"…
std::string describe_found(const Json& value);

class JsonArgs {
public:
    // args == nullptr: the call carried bytes, so no key can be read.
    JsonArgs(std::string_view command, const Json* args, FoundNaming naming);

    std::string string(std::string_view key) const;
    // Missing and null are the same: no value.
    std::optional<std::string> optional_string(std::string_view key) const;
    std::vector<std::string> strings(std::string_view key) const;
    std::optional<bool> optional_boolean(std::string_view key) const;
    bool boolean(std::string_view key) const;
    // A non-negative integer up to max; `expected` names it in the texts.
    std::uint64_t unsigned_number(std::string_view key, std::string_view expected,
                                  std::uint64_t max = std::numeric_limits<std::uint64_t>::max()) const;

    // Checks without copying, for a caller that takes the value over itself:
    // a string that must be there, an array that may be missing or null.
    void check_string(std::string_view key) const;
    void check_optional_array(std::string_view key) const;

    [[noreturn]] void fail(std::string_view key, std::string_view reason) const;

private:
    // The member for key, or nullptr when the key is missing or the record is
    // not an object. Fails for a bytes call.
    const Json* member(std::string_view key) const;
    const Json& required(std::string_view key, std::string_view expected) const;
    [[noreturn]] void wrong_type(std::string_view key, const Json& found, std::string_view expected) const;
    [[noreturn]] void out_of_range(std::string_view key, const Json& found, std::string_view expected) const;

    std::string m_command;
    const Json* m_args;
    FoundNaming m_naming;
};

} // namespace corvane
