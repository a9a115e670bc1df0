// The three guide command bodies over a guide store.
#pragma once

#include "commands/epg/epg_args.hpp"
#include "commands/epg/guide_fetcher.hpp"
#include "commands/epg/guide_store.hpp"
#include "core/json.hpp"

#include <string>
#include <vector>

namespace corvane {

inline constexpr const char* EPG_NOT_INITIALIZED = "EPG data not initialized";

namespace epg {

// Keeps a pointer to the store, which must outlive this object. The const methods can still change
// the store through it.
class GuideCommands {
public:
    GuideCommands(GuideStore& store, FetchSettings settings) : m_store(&store), m_settings(settings) {}

    // A rejected call may still have stored guides, since the addresses after a failing one are
    // loaded too.
    Json fetch_epg(const std::vector<std::string>& urls) const;
    Json get_channel_programs(const std::string& channel_id) const;
    Json get_epg_by_range(const EpgRangeArgs& args) const;

private:
    GuideStore* m_store;
    FetchSettings m_settings;
};

} // namespace epg
} // namespace corvane
