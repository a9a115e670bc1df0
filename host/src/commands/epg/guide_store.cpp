/*
 * Keeps the loaded guides in memory, one source for each address, and answers queries over them.
 * store() replaces the source with the same address, and a mutex guards the list in every method
 * that touches it. channel_programs() merges one channel from all sources by its exact name;
 * range() matches trimmed names and returns one sorted page. Results are copies, so callers hold
 * nothing that a later store() could invalidate.
 */
#include "commands/epg/guide_store.hpp"

#include "commands/epg/guide_log.hpp"

#include <algorithm>
#include <limits>
#include <unordered_set>

namespace corvane::epg {

namespace {

// Length of the White_Space character at the start of `text`, or 0.
std::size_t space_at(std::string_view text) {
    // Plain char may be signed; without the cast a byte such as 0xc2 would be negative and match
    // none of the tests.
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    if (text.empty())
        return 0;
    const unsigned char c = b(0);
    if (c == ' ' || (c >= 0x09 && c <= 0x0d))
        return 1;
    if (c == 0xc2 && text.size() >= 2 && (b(1) == 0x85 || b(1) == 0xa0))
        return 2;
    if (text.size() < 3)
        return 0;
    // Joins the payload bits of a three-byte UTF-8 character: e2 80 83 gives 0x2000 + 0 + 3 =
    // 0x2003, an em space. The value counts only if the first byte passes the test that follows.
    const unsigned cp = ((c & 0x0fu) << 12) | ((b(1) & 0x3fu) << 6) | (b(2) & 0x3fu);
    if ((c & 0xf0) != 0xe0)
        return 0;
    if (cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200a) || cp == 0x2028 || cp == 0x2029 || cp == 0x202f ||
        cp == 0x205f || cp == 0x3000)
        return 3;
    return 0;
}

// Length of the White_Space character that ends `text`, or 0.
std::size_t space_before_end(std::string_view text) {
    // Steps back over continuation bytes to the character's first byte, at most 3 since no white
    // space here is longer. For a text ending in e3 80 80, the third step finds e3 and space_at
    // confirms a length of 3.
    for (std::size_t len = 1; len <= 3 && len <= text.size(); ++len) {
        const std::size_t at = text.size() - len;
        const auto c = static_cast<unsigned char>(text[at]);
        if ((c & 0xc0) == 0x80)
            continue; // still inside the character
        return space_at(text.substr(at)) == len ? len : 0;
    }
    return 0;
}

} // namespace

// Cuts one character at a time from each end. The result is a view into the caller's text and must
// not outlive it; a text of white space alone becomes empty.
std::string_view trim_white_space(std::string_view text) {
    while (std::size_t n = space_at(text))
        text.remove_prefix(n);
    while (std::size_t n = space_before_end(text))
        text.remove_suffix(n);
    return text;
}

void remove_sources_with_url(std::vector<EpgSource>& sources, std::string_view url) {
    std::erase_if(sources, [&](const EpgSource& source) { return source.url == url; });
}

// Both ends of the window are inclusive: for 11:00 to 12:00, a programme that ends at 11:00 and
// one that starts at 12:00 are both returned. The order of the input is kept.
std::vector<Program> programs_in_range(const std::vector<Program>& programs, UtcTime start, UtcTime end) {
    std::vector<Program> out;
    for (const Program& program : programs)
        if (program.start <= end && program.stop >= start)
            out.push_back(program);
    return out;
}

// Programmes with the same start keep the order they came in, which is source order after a merge.
void sort_programs_by_start(std::vector<Program>& programs) {
    std::stable_sort(programs.begin(), programs.end(),
                     [](const Program& a, const Program& b) { return a.start < b.start; });
}

void sort_channels_by_name(std::vector<EpgChannel>& channels) {
    // std::string compares its chars as unsigned bytes through char_traits.
    std::stable_sort(channels.begin(), channels.end(),
                     [](const EpgChannel& a, const EpgChannel& b) { return a.name < b.name; });
}

void GuideStore::store(EpgSource source) {
    std::vector<EpgSource> replaced;
    bool first = false;
    {
        std::lock_guard lock(m_mutex);
        // Reserve first so that nothing below can throw once the old source is out.
        m_sources.reserve(m_sources.size() + 1);
        replaced.reserve(m_sources.size());
        for (auto it = m_sources.begin(); it != m_sources.end();) {
            if (it->url == source.url) {
                replaced.push_back(std::move(*it));
                it = m_sources.erase(it);
            } else {
                ++it;
            }
        }
        // An updated source moves to the end. The order matters to readers: it settles equal start
        // times and which source is asked first for an icon.
        m_sources.push_back(std::move(source));
        first = !m_created.load(std::memory_order_relaxed);
        m_created.store(true, std::memory_order_release);
        // Logged under the lock because it reads the address from the list; the source parameter
        // has been moved from by now.
        if (!first)
            log(LogLevel::Info, "Updated EPG store for URL: ", m_sources.back().url);
    }
    if (first)
        log(LogLevel::Info, "Created new EPG data store");
    // `replaced` is released here, outside the lock: a large guide takes a while to free.
}

std::vector<Program> GuideStore::channel_programs(const std::string& channel_id) const {
    log(LogLevel::Info, "Retrieving programs for channel name: ", channel_id);
    std::vector<Program> out;
    // Before the first store() there is nothing to search, so the lock is not taken.
    if (created()) {
        std::lock_guard lock(m_mutex);
        for (const EpgSource& source : m_sources) {
            if (source.programs.empty())
                continue;
            const auto found = source.programs.find(channel_id);
            if (found == source.programs.end())
                continue;
            log(LogLevel::Info, "Found ", std::to_string(found->second.size()), " programs for channel ", channel_id,
                " in source ", source.url);
            out.insert(out.end(), found->second.begin(), found->second.end());
        }
        // Each source's list is appended whole, so the merged list has to be ordered by time
        // again.
        if (out.size() > 1)
            sort_programs_by_start(out);
    }
    if (out.empty())
        log(LogLevel::Warn, "No programs found for channel name: ", channel_id);
    else
        log(LogLevel::Info, "Found ", std::to_string(out.size()), " total programs for channel ", channel_id);
    return out;
}

RangePage GuideStore::range(UtcTime start, UtcTime end, std::uint64_t skip, std::uint64_t limit,
                            const std::vector<std::string>& names) const {
    // Views into the caller's names, which live as long as the call. No names means no rows, not
    // all channels.
    std::unordered_set<std::string_view> wanted;
    for (const std::string& name : names)
        wanted.insert(trim_white_space(name));

    // A row under construction points into the store; only the page is copied.
    struct Row {
        // These pointers stay valid because the lock below is held until the page has been copied.
        const std::string* id;
        std::string_view name;
        const std::optional<std::string>* icon = nullptr;
        std::vector<const Program*> programs;
    };

    RangePage page;
    std::lock_guard lock(m_mutex);
    std::vector<Row> rows;
    std::unordered_set<std::string_view> taken;
    if (!wanted.empty()) {
        for (const EpgSource& source : m_sources) {
            for (const auto& [key, list] : source.programs) {
                if (list.empty())
                    continue;
                const std::string_view name = trim_white_space(key);
                // The name is compared trimmed, but taken holds the raw key. "News" found in two
                // sources gives one row, while "News" and "News " give two, each with its own id.
                if (!wanted.contains(name) || taken.contains(key))
                    continue;
                taken.insert(key);
                Row row{&key, name, nullptr, {}};
                // Starts again at the first source, so programmes and the icon are gathered in
                // source order.
                for (const EpgSource& other : m_sources) {
                    if (other.programs.empty())
                        continue;
                    const auto found = other.programs.find(key);
                    if (found == other.programs.end())
                        continue;
                    bool first_kept = true;
                    for (const Program& program : found->second) {
                        if (!(program.start <= end && program.stop >= start))
                            continue;
                        // The first in-window programme of each source gets its chance to give the icon.
                        if (first_kept && (!row.icon || !row.icon->has_value()))
                            row.icon = &program.icon;
                        first_kept = false;
                        row.programs.push_back(&program);
                    }
                }
                // No programme in the window means no row, and the total does not count it.
                if (row.programs.empty())
                    continue;
                std::stable_sort(row.programs.begin(), row.programs.end(),
                                 [](const Program* a, const Program* b) { return a->start < b->start; });
                rows.push_back(std::move(row));
            }
        }
    }
    // The groups come from unordered maps, so without this sort the pages would have no dependable
    // order.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.name < b.name; });

    const std::uint64_t n = rows.size();
    // The sum stops at the largest value instead of wrapping. With skip 5 and the largest limit, a
    // plain addition would give 4 and the page would end before it began.
    const std::uint64_t sum = limit > std::numeric_limits<std::uint64_t>::max() - skip
                                  ? std::numeric_limits<std::uint64_t>::max()
                                  : skip + limit;
    page.total = rows.size();
    // Both ends are cut to the number of rows: 12 rows with skip 10 and limit 5 give rows 10 and
    // 11, and skip 20 gives an empty page. As sum is never below skip, last is never below first.
    page.first = static_cast<std::size_t>(std::min(skip, n));
    page.last = static_cast<std::size_t>(std::min(sum, n));
    page.rows.reserve(page.last - page.first);
    for (std::size_t i = page.first; i < page.last; ++i) {
        const Row& row = rows[i];
        // The id is the stored key as it is, the name its trimmed form.
        EpgChannel channel{*row.id, std::string(row.name), row.icon ? *row.icon : std::nullopt, {}};
        channel.programs.reserve(row.programs.size());
        for (const Program* program : row.programs)
            channel.programs.push_back(*program);
        page.rows.push_back(std::move(channel));
    }
    return page;
}

std::vector<std::string> GuideStore::urls() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out;
    for (const EpgSource& source : m_sources)
        out.push_back(source.url);
    return out;
}

GuideStore& guide_store() {
    // Created on the first call, which C++ makes safe across threads; every caller shares this one
    // store.
    static GuideStore store;
    return store;
}

} // namespace corvane::epg
