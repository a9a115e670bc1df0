/*
 * Turns a call's payload into typed arguments, with one decoder for each command that takes any. A
 * decoder gives the reader its command's name and then asks for fields by their JSON keys, which
 * are camel case where the members are not, as with userAgent and user_agent. Stream and header
 * values are not judged here: the command-line builders reject bad ones later.
 */
#include "commands/media/media_args.hpp"

namespace corvane {

MpvArgs decode_open_in_mpv(const CallPayload& payload) {
    ArgumentReader in("open_in_mpv", payload);
    MpvArgs args;
    args.url = in.string("url");
    args.path = in.string("path");
    args.title = in.string("title");
    args.thumbnail = in.optional_string("thumbnail");
    args.user_agent = in.optional_string("userAgent");
    args.referer = in.optional_string("referer");
    args.origin = in.optional_string("origin");
    return args;
}

VlcArgs decode_open_in_vlc(const CallPayload& payload) {
    ArgumentReader in("open_in_vlc", payload);
    VlcArgs args;
    args.url = in.string("url");
    args.path = in.string("path");
    args.user_agent = in.optional_string("userAgent");
    args.referer = in.optional_string("referer");
    args.origin = in.optional_string("origin");
    return args;
}

PlayerCheckArgs decode_check_player_installed(const CallPayload& payload) {
    ArgumentReader in("check_player_installed", payload);
    PlayerCheckArgs args;
    args.player = in.string("player");
    // An absent path becomes the empty string, which already means the standard places.
    args.path = in.optional_string("path").value_or("");
    return args;
}

std::string decode_download_player(const CallPayload& payload) {
    return ArgumentReader("download_player", payload).string("player");
}

std::uint32_t decode_close_mpv_process(const CallPayload& payload) {
    return ArgumentReader("close_mpv_process", payload).u32("processId");
}

} // namespace corvane
