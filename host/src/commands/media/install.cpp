#include "commands/media/install.hpp"

namespace corvane {

void install_media_commands(CommandBodies&) {}

} // namespace corvane
