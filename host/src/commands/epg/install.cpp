/*
 * Registers the guide commands to run on the pool, with one GuideCommands object over the
 * process-wide store behind them. Every handler holds a shared_ptr to that object, which keeps it
 * alive after this function has returned.
 */
#include "commands/epg/install.hpp"

#include "commands/epg/epg_commands.hpp"

#include <memory>

namespace corvane {

void install_epg_commands(CommandTable& table, const epg::FetchSettings& settings) {
    auto guide = std::make_shared<epg::GuideCommands>(epg::guide_store(), settings);
    table.add(command("fetch_epg", RunsOn::pool, decode_fetch_epg,
                      [guide](const std::vector<std::string>& urls) { return guide->fetch_epg(urls); }));
    table.add(command("get_channel_programs", RunsOn::pool, decode_get_channel_programs,
                      [guide](const std::string& channel_id) { return guide->get_channel_programs(channel_id); }));
    table.add(command("get_epg_by_range", RunsOn::pool, decode_get_epg_by_range,
                      [guide](const EpgRangeArgs& args) { return guide->get_epg_by_range(args); }));
}

} // namespace corvane
