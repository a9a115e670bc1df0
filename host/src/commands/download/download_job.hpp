// One HTTP download into a folder, reported through "download-progress" events.
#pragma once

#include "commands/download/download_args.hpp"
#include "commands/download/download_places.hpp"
#include "core/event_sink.hpp"

#include <chrono>
#include <cstddef>
#include <string>

namespace corvane::download {

struct DownloadOptions {
    long connect_timeout_seconds = 30;
    // No overall deadline, so long films finish; a transfer that moves no
    // byte for this long fails instead.
    long idle_timeout_seconds = 60;
    DownloadPlaces places;
};

// Runs the download on the calling thread and answers the saved file's path.
// Throws CommandError with the exact text the call is rejected with.
std::string run_download(const DownloadArgs& args, EventSink& events, const DownloadOptions& options = {});

// At start: removes the partial files that the host's record holds and no
// live download (of a second instance) still holds locked, gives a partial
// file the record already names whole under its final name that name, and
// marks the rows still marked running failed with the reason, except a row
// whose partial file is live and a row whose file the record holds as a
// whole film, its size and time unchanged, which is marked completed. Files
// the record does not hold are never touched, whatever a row names. The rows
// change in one transaction, or not at all when it takes longer than `limit`.
// Returns the number of rows marked failed.
std::size_t clean_interrupted_downloads(const DownloadPlaces& places, std::chrono::milliseconds limit = START_LIMIT);

} // namespace corvane::download
