// The three guide command bodies over a guide store.
#pragma once

#include "commands/epg/guide_fetcher.hpp"
#include "commands/epg/guide_store.hpp"
#include "channel/command_bodies.hpp"

namespace corvane {

inline constexpr const char* EPG_NOT_INITIALIZED = "EPG data not initialized";

// Fills fetch_epg, get_channel_programs and get_epg_by_range.
void install_epg_commands(CommandBodies& bodies, epg::GuideStore& store, epg::FetchSettings settings);

} // namespace corvane
