// The process-wide guide: stored sources in store order, and the two queries over them.
#pragma once

#include "commands/epg/guide_records.hpp"
#include "commands/epg/utc_time.hpp"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::epg {

// Removes every source whose url equals `url` byte for byte; the rest keep their order.
void remove_sources_with_url(std::vector<EpgSource>& sources, std::string_view url);

// Copies of the programmes that touch [start, end], both bounds inclusive, in list order.
std::vector<Program> programs_in_range(const std::vector<Program>& programs, UtcTime start, UtcTime end);
void sort_programs_by_start(std::vector<Program>& programs);
void sort_channels_by_name(std::vector<EpgChannel>& channels);

// Trims Unicode White_Space at both ends.
std::string_view trim_white_space(std::string_view text);

struct RangePage {
    std::vector<EpgChannel> rows; // the requested page only
    std::size_t total = 0;        // rows before paging
    std::size_t first = 0;
    std::size_t last = 0;
};

class GuideStore {
public:
    // True once the first source was stored; lock-free.
    bool created() const { return m_created.load(std::memory_order_acquire); }

    // Replaces the sources with the same url and appends this one.
    void store(EpgSource source);

    // Programmes under `channel_id` exactly, from every source, stably by start.
    std::vector<Program> channel_programs(const std::string& channel_id) const;

    // Rows for the stored keys whose trimmed text equals a trimmed requested
    // name, programmes within [start, end], by name, then cut to the page.
    RangePage range(UtcTime start, UtcTime end, std::uint64_t skip, std::uint64_t limit,
                    const std::vector<std::string>& names) const;

    // The urls in store order, for tests and diagnostics.
    std::vector<std::string> urls() const;

private:
    mutable std::mutex m_mutex;
    std::vector<EpgSource> m_sources;
    std::atomic<bool> m_created{false};
};

// The one store of the process.
GuideStore& guide_store();

} // namespace corvane::epg
