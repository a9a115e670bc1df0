#include "commands/download/install.hpp"

namespace corvane {

void install_download_commands(CommandBodies&) {}

} // namespace corvane
