#include "commands/window/install.hpp"

namespace corvane {

void install_window_commands(CommandBodies&) {}

} // namespace corvane
