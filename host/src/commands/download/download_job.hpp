// One HTTP download into a folder, reported through "download-progress" events.
#pragma once

#include "commands/download/download_args.hpp"
#include "core/event_sink.hpp"

#include <string>

namespace corvane::download {

struct DownloadOptions {
    long connect_timeout_seconds = 30;
    // No overall deadline, so long films finish; a transfer that moves no
    // byte for this long fails instead.
    long idle_timeout_seconds = 60;
};

// Runs the download on the calling thread and answers the saved file's path.
// Throws CommandError with the exact text the call is rejected with.
std::string run_download(const DownloadArgs& args, EventSink& events, const DownloadOptions& options = {});

} // namespace corvane::download
