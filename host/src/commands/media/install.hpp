// Adds the external-player commands to the host's command table.
#pragma once

#include "channel/command_table.hpp"

namespace corvane {

void install_media_commands(CommandTable& table);

} // namespace corvane
