// Command lines of mpv and VLC, and how an mpv's end is told to the UI.
#pragma once

#include "commands/media/child_process.hpp"
#include "commands/media/media_args.hpp"

#include <string>
#include <vector>

namespace corvane::media {

// Arguments after the program: options first, then "--" and the stream, so
// no address can turn into an option. Throws CommandError for values that
// could smuggle in another header or option.
std::vector<std::string> build_mpv_arguments(const MpvArgs& args, const std::string& ipc_socket);

// The stream first, then the header options. The origin is not used by VLC.
std::vector<std::string> build_vlc_arguments(const VlcArgs& args);

// "exit code: 2", "exit code: 0x80000003", "signal: 9".
std::string exit_status_text(const ExitStatus& status);

} // namespace corvane::media
