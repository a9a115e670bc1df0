/*
 * Fills one command table by passing it through the areas in turn, giving the guide, download and
 * window areas what they depend on, while the media area needs nothing but the table.
 */
#include "app/commands.hpp"

#include "commands/download/install.hpp"
#include "commands/epg/install.hpp"
#include "commands/media/install.hpp"
#include "commands/window/install.hpp"

namespace corvane {

CommandTable host_commands(WindowControl& window, const CommandSettings& settings) {
    CommandTable commands;
    install_epg_commands(commands, settings.guide);
    install_download_commands(commands, settings.downloads);
    install_media_commands(commands);
    install_window_commands(commands, window);
    return commands;
}

} // namespace corvane
