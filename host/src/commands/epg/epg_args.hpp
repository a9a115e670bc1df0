// The guide commands' arguments, decoded from the call's JSON.
#pragma once

#include "channel/command_args.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

struct EpgRangeArgs {
    std::string start_time;
    std::string end_time;
    std::uint64_t skip = 0;
    std::uint64_t limit = 0;
    std::vector<std::string> playlist_channel_names;
};

std::vector<std::string> decode_fetch_epg(const CallPayload& payload);
std::string decode_get_channel_programs(const CallPayload& payload);
EpgRangeArgs decode_get_epg_by_range(const CallPayload& payload);

} // namespace corvane
