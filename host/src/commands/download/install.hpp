// Plugs the download command bodies into the dispatcher's table.
#pragma once

#include "lib/command_bodies.hpp"

namespace corvane {

void install_download_commands(CommandBodies& bodies);

} // namespace corvane
