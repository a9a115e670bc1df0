// Plugs the window command bodies into the dispatcher's table.
#pragma once

#include "lib/command_bodies.hpp"

namespace corvane {

void install_window_commands(CommandBodies& bodies);

} // namespace corvane
