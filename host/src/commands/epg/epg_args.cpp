#include "commands/epg/epg_args.hpp"

namespace corvane {

std::vector<std::string> decode_fetch_epg(const CallPayload& payload) {
    return ArgumentReader("fetch_epg", payload).strings("url");
}

std::string decode_get_channel_programs(const CallPayload& payload) {
    return ArgumentReader("get_channel_programs", payload).string("channelId");
}

EpgRangeArgs decode_get_epg_by_range(const CallPayload& payload) {
    ArgumentReader in("get_epg_by_range", payload);
    EpgRangeArgs args;
    // Members are read one by one so the first bad key is the one named.
    args.start_time = in.string("startTime");
    args.end_time = in.string("endTime");
    args.skip = in.usize("skip");
    args.limit = in.usize("limit");
    args.playlist_channel_names = in.strings("playlistChannelNames");
    return args;
}

} // namespace corvane
