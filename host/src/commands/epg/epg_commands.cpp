#include "commands/epg/epg_commands.hpp"

#include "channel/command_error.hpp"
#include "commands/epg/guide_log.hpp"

#include <optional>
#include <string>

#include <malloc.h>

namespace corvane {

namespace {

epg::UtcTime parse_range_time(const std::string& text) {
    const epg::TimeParse parsed = epg::parse_guide_time(text);
    if (!parsed.time)
        throw CommandError(parsed.error);
    return *parsed.time;
}

} // namespace

Json epg::GuideCommands::fetch_epg(const std::vector<std::string>& urls) const {
    // Every address is tried, so one dead source does not keep the later
    // ones unread; the first failure still rejects the call.
    std::optional<std::string> first_error;
    for (const std::string& url : urls) {
        try {
            m_store->store(epg::load_source(url, m_settings));
        } catch (const std::exception& e) {
            if (!first_error)
                first_error = e.what();
        }
    }
    // The reader's buffers are free now but stay with the arena of the
    // worker that ran the load; without this each worker keeps the peak
    // of its own last load, and the host grows with every reload.
    ::malloc_trim(0);
    if (first_error)
        throw CommandError(*first_error);
    return Json(nullptr);
}

Json epg::GuideCommands::get_channel_programs(const std::string& channel_id) const {
    Json out = Json::array();
    try {
        for (const epg::Program& program : m_store->channel_programs(channel_id))
            out.push_back(epg::to_json(program));
    } catch (const std::exception&) {
        // This query never rejects: a store it cannot read answers nothing.
        return Json::array();
    }
    return out;
}

Json epg::GuideCommands::get_epg_by_range(const EpgRangeArgs& args) const {
    epg::print("EPG Request - skip: ", std::to_string(args.skip), ", limit: ", std::to_string(args.limit));
    epg::print("Channel names count: ", std::to_string(args.playlist_channel_names.size()));
    if (!m_store->created())
        throw CommandError(EPG_NOT_INITIALIZED);
    // Parsed before the store is locked, so nothing fails while it is held.
    const epg::UtcTime start = parse_range_time(args.start_time);
    const epg::UtcTime end = parse_range_time(args.end_time);
    const epg::RangePage page = m_store->range(start, end, args.skip, args.limit, args.playlist_channel_names);
    epg::print("Total matching channels found: ", std::to_string(page.total));
    epg::print("Returning channels from index ", std::to_string(page.first), " to ", std::to_string(page.last));
    epg::print("Returning ", std::to_string(page.rows.size()), " channels");
    Json out = Json::array();
    for (const epg::EpgChannel& row : page.rows)
        out.push_back(epg::to_json(row));
    return out;
}

} // namespace corvane
