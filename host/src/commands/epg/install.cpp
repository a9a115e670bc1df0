#include "commands/epg/install.hpp"

namespace corvane {

void install_epg_commands(CommandBodies&) {}

} // namespace corvane
