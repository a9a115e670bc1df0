// Adds the guide commands to the host's command table.
#pragma once

#include "channel/command_table.hpp"

namespace corvane {

void install_epg_commands(CommandTable& table);

} // namespace corvane
