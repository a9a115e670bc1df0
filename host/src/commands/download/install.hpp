// Adds the download commands to the host's command table.
#pragma once

#include "channel/command_table.hpp"
#include "commands/download/download_places.hpp"

namespace corvane {

// `places` says where downloads go and which database holds their rows.
void install_download_commands(CommandTable& table, const download::DownloadPlaces& places = {});

} // namespace corvane
