// The host's own commands: every area's entries in one table.
#pragma once

#include "channel/command_table.hpp"
#include "commands/download/download_places.hpp"
#include "commands/epg/guide_fetcher.hpp"
#include "shell/window_control.hpp"

namespace corvane {

// What the areas learn from start-up: where downloads go and which local
// guide files may be read.
struct CommandSettings {
    download::DownloadPlaces downloads;
    epg::FetchSettings guide;
};

// The window must outlive the table.
CommandTable host_commands(WindowControl& window, const CommandSettings& settings = {});

} // namespace corvane
