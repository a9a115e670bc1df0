#include "commands/epg/install.hpp"

#include "commands/epg/epg_commands.hpp"

namespace corvane {

void install_epg_commands(CommandBodies& bodies) {
    install_epg_commands(bodies, epg::guide_store(), epg::FetchSettings{});
}

} // namespace corvane
