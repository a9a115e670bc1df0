// Plugs the media command bodies into the dispatcher's table.
#pragma once

#include "channel/command_bodies.hpp"

namespace corvane {

void install_media_commands(CommandBodies& bodies);

} // namespace corvane
