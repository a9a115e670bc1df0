/*
 * Registers the external-player commands, pairing each name with the place it runs, a decoder
 * where it takes arguments, and a handler. The handlers share one MediaCommands object on top of
 * the process-wide mpv table, so an mpv opened through one command can be listed or closed through
 * another.
 */
#include "commands/media/install.hpp"

#include "commands/media/media_commands.hpp"

#include <memory>

namespace corvane {

void install_media_commands(CommandTable& table) {
    // Each lambda below copies this shared pointer, which keeps the object alive after this
    // function returns.
    auto players = std::make_shared<media::MediaCommands>(media::MediaSettings{}, media::MpvProcessTable::shared());
    table.add(
        command("open_in_mpv", RunsOn::pool, decode_open_in_mpv,
                [players](const MpvArgs& args, EventSink& events) { return players->open_in_mpv(args, events); }));
    table.add(
        command("open_in_vlc", RunsOn::pool, decode_open_in_vlc,
                [players](const VlcArgs& args, EventSink& events) { return players->open_in_vlc(args, events); }));
    table.add(command(
        "check_player_installed", RunsOn::pool, decode_check_player_installed,
        [players](const PlayerCheckArgs& args) { return players->check_player_installed(args.player, args.path); }));
    table.add(command("download_player", RunsOn::pool, decode_download_player,
                      [players](const std::string& player) { return players->download_player(player); }));
    // Can block for the grace and the kill wait, 3 + 2 = 5 seconds by default.
    table.add(command("close_mpv_process", RunsOn::pool, decode_close_mpv_process,
                      [players](std::uint32_t process_id) { return players->close_mpv_process(process_id); }));
    // Reads the process table under a brief lock: answered where it arrives.
    table.add(
        command("get_active_mpv_processes", RunsOn::caller, [players] { return players->get_active_mpv_processes(); }));
}

} // namespace corvane
