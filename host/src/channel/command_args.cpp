/*
 * Takes unsigned numbers out of a call's JSON arguments by way of JsonArgs.
 */
#include "channel/command_args.hpp"

namespace corvane {

// get_if yields a null pointer when the payload holds raw bytes instead of JSON.
ArgumentReader::ArgumentReader(std::string_view command, const CallPayload& payload)
    : JsonArgs(command, std::get_if<Json>(&payload), FoundNaming::described) {}

std::uint64_t ArgumentReader::usize(std::string_view key) const { return unsigned_number(key, "usize"); }

std::uint32_t ArgumentReader::u32(std::string_view key) const {
    return static_cast<std::uint32_t>(unsigned_number(key, "u32", std::numeric_limits<std::uint32_t>::max()));
}

} // namespace corvane
