// Plugs the epg command bodies into the dispatcher's table.
#pragma once

#include "channel/command_bodies.hpp"

namespace corvane {

void install_epg_commands(CommandBodies& bodies);

} // namespace corvane
