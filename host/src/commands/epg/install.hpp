// Adds the guide commands to the host's command table.
#pragma once

#include "channel/command_table.hpp"
#include "commands/epg/guide_fetcher.hpp"

namespace corvane {

void install_epg_commands(CommandTable& table, const epg::FetchSettings& settings = {});

} // namespace corvane
