// Adds the download commands to the host's command table.
#pragma once

#include "channel/command_table.hpp"

namespace corvane {

void install_download_commands(CommandTable& table);

} // namespace corvane
