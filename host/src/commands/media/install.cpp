#include "commands/media/install.hpp"

#include "commands/media/media_commands.hpp"

#include <memory>

namespace corvane {

void install_media_commands(CommandBodies& bodies) {
    auto commands =
        std::make_shared<media::MediaCommands>(media::MediaSettings{}, media::MpvProcessTable::shared());
    bodies.open_in_mpv = [commands](const MpvArgs& args, EventSink& events) {
        return commands->open_in_mpv(args, events);
    };
    bodies.open_in_vlc = [commands](const VlcArgs& args, EventSink& events) {
        return commands->open_in_vlc(args, events);
    };
    bodies.check_player_installed = [commands](const std::string& player) {
        return commands->check_player_installed(player);
    };
    bodies.download_player = [commands](const std::string& player, EventSink&) {
        return commands->download_player(player);
    };
    bodies.close_mpv_process = [commands](std::uint32_t process_id, EventSink&) {
        return commands->close_mpv_process(process_id);
    };
    bodies.get_active_mpv_processes = [commands] { return commands->get_active_mpv_processes(); };
}

} // namespace corvane
