// Plugs the download command bodies into the dispatcher's table.
#pragma once

#include "channel/command_bodies.hpp"

namespace corvane {

void install_download_commands(CommandBodies& bodies);

} // namespace corvane
