// Plugs the window command bodies into the dispatcher's table.
#pragma once

#include "channel/command_bodies.hpp"

namespace corvane {

void install_window_commands(CommandBodies& bodies);

} // namespace corvane
