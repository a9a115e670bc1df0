/*
 * Builds the argument lists for mpv and VLC and words an exit status for the UI. Both builders
 * check their values first and throw before producing anything, then add an option for each header
 * value that is present. The program itself is not included: the launcher puts it in front.
 */
#include "commands/media/player_arguments.hpp"

#include "channel/command_error.hpp"
#include "commands/media/media_texts.hpp"

#include <cstdint>
#include <cstdio>

namespace corvane::media {
namespace {

// An empty string counts as absent, so it yields no option.
bool present(const std::optional<std::string>& value) { return value && !value->empty(); }

bool has_line_break(const std::string& value) { return value.find_first_of("\r\n") != std::string::npos; }

// VLC receives the stream without a preceding "--", where a leading dash would read as an option.
// An empty address passes.
void check_stream(const std::string& url) {
    if (!url.empty() && url.front() == '-')
        throw CommandError(UNSUPPORTED_STREAM);
}

// The text tells the user which value was refused.
void check_header(const std::optional<std::string>& value, const char* text) {
    if (value && has_line_break(*value))
        throw CommandError(text);
}

} // namespace

std::vector<std::string> build_mpv_arguments(const MpvArgs& args, const std::string& ipc_socket) {
    check_stream(args.url);
    check_header(args.user_agent, BAD_USER_AGENT);
    check_header(args.referer, BAD_REFERER);
    check_header(args.origin, BAD_ORIGIN);
    // mpv's header option is a comma-separated list: a comma would add a header.
    if (args.origin && args.origin->find(',') != std::string::npos)
        throw CommandError(BAD_ORIGIN);

    std::vector<std::string> out;
    out.push_back("--input-ipc-server=" + ipc_socket);
    if (present(args.user_agent))
        out.push_back("--user-agent=" + *args.user_agent);
    if (present(args.referer))
        out.push_back("--referrer=" + *args.referer);
    if (present(args.origin))
        out.push_back("--http-header-fields=Origin: " + *args.origin);
    // Ends mpv's options; what follows is taken as a file or address.
    out.emplace_back("--");
    out.push_back(args.url);
    return out;
}

std::vector<std::string> build_vlc_arguments(const VlcArgs& args) {
    check_stream(args.url);
    check_header(args.user_agent, BAD_USER_AGENT);
    check_header(args.referer, BAD_REFERER);

    std::vector<std::string> out;
    out.push_back(args.url);
    // The vlc program overrides a global --http-user-agent with its own name;
    // only the stream's own option reaches the server.
    if (present(args.user_agent))
        out.push_back(":http-user-agent=" + *args.user_agent);
    if (present(args.referer))
        out.push_back("--http-referrer=" + *args.referer);
    return out;
}

std::string exit_status_text(const ExitStatus& status) {
    if (status.signaled)
        return "signal: " + std::to_string(status.value);
    // Read as unsigned so that a set top bit shows as hex: -2147483645 becomes 0x80000003, while 2
    // stays decimal.
    auto code = static_cast<std::uint32_t>(status.value);
    if (code & 0x80000000u) {
        // Eight hex digits and the terminator need 9 bytes at most.
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", code);
        return std::string("exit code: 0x") + hex;
    }
    return "exit code: " + std::to_string(code);
}

} // namespace corvane::media
