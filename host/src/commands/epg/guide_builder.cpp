/*
 * Turns parsed channels and programmes into programs grouped under the channel's display name.
 * Whole lists go through channel_names, convert_programmes and group_by_channel; a stream goes
 * through GuideBuilder, which takes items one at a time and gives up its map in finish. Both ways
 * share make_program, so a programme with a bad time or no title is dropped with a warning on
 * either.
 */
#include "commands/epg/guide_builder.hpp"

#include "commands/epg/guide_log.hpp"

namespace corvane::epg {

namespace {

// The tests run in order and the first that fails decides the warning.
std::optional<Program> make_program(Programme& programme, const std::string& name) {
    const TimeParse start = parse_guide_time(programme.start);
    if (!start.time) {
        log(LogLevel::Warn, "Invalid start time format for program in channel ", programme.channel);
        return std::nullopt;
    }
    // A programme without a stop gets an empty result here and is dropped like one whose stop
    // cannot be read.
    const TimeParse stop = programme.stop ? parse_guide_time(*programme.stop) : TimeParse{};
    if (!stop.time) {
        log(LogLevel::Warn, "Invalid stop time format for program in channel ", programme.channel);
        return std::nullopt;
    }
    if (!programme.title) {
        log(LogLevel::Warn, "Program without title found in channel ", programme.channel);
        return std::nullopt;
    }
    // Fields are moved out only once every test has passed. The channel id stays in place, because
    // add still uses it as a key.
    return Program{*start.time,
                   *stop.time,
                   std::move(*programme.title),
                   std::move(programme.desc),
                   name,
                   std::move(programme.category),
                   std::move(programme.icon),
                   std::move(programme.language)};
}

} // namespace

// A channel without a name gets no entry; when an id repeats, its last name wins.
ChannelNames channel_names(const std::vector<TvChannel>& channels) {
    ChannelNames names;
    for (const TvChannel& channel : channels)
        if (channel.display_name)
            names[channel.id] = *channel.display_name;
    return names;
}

std::optional<Program> convert_programme(Programme&& programme, const ChannelNames& names) {
    const auto found = names.find(programme.channel);
    if (found == names.end()) {
        log(LogLevel::Warn, "No channel name found for id: ", programme.channel);
        return std::nullopt;
    }
    return make_program(programme, found->second);
}

std::vector<Program> convert_programmes(std::vector<Programme>&& programmes, const ChannelNames& names) {
    std::vector<Program> out;
    out.reserve(programmes.size());
    for (Programme& programme : programmes)
        if (auto program = convert_programme(std::move(programme), names))
            out.push_back(std::move(*program));
    programmes.clear();
    return out;
}

ProgramMap group_by_channel(std::vector<Program>&& programs) {
    ProgramMap groups;
    for (Program& program : programs) {
        // The list is found before the program, which holds the key, is moved. Two ids with the
        // same display name share one list.
        auto& list = groups[program.channel];
        list.push_back(std::move(program));
    }
    programs.clear();
    return groups;
}

void GuideBuilder::on_channel(TvChannel&& channel) {
    // Set for a nameless channel too, as it also shows that the channel run has begun.
    m_have_channels = true;
    if (channel.display_name)
        m_names[std::move(channel.id)] = std::move(*channel.display_name);
}

void GuideBuilder::on_programme(Programme&& programme) {
    // Channels stand in one run, so once one was seen the name map is final.
    if (!m_have_channels) {
        m_waiting.push_back(std::move(programme));
        return;
    }
    add(std::move(programme));
}

// m_lists remembers the list for each id, which spares repeated name lookups. Its pointers need
// m_groups to leave its values in place as it grows.
void GuideBuilder::add(Programme&& programme) {
    auto cached = m_lists.find(programme.channel);
    std::vector<Program>* list = nullptr;
    const std::string* name = nullptr;
    if (cached != m_lists.end()) {
        list = cached->second;
        // A remembered list is never empty: it is entered just before its first program is pushed.
        name = &list->front().channel;
    } else {
        const auto found = m_names.find(programme.channel);
        if (found == m_names.end()) {
            log(LogLevel::Warn, "No channel name found for id: ", programme.channel);
            return;
        }
        name = &found->second;
    }
    auto program = make_program(programme, *name);
    if (!program)
        return;
    // The group is made only after a conversion succeeds, so a channel whose programmes all fail
    // leaves no empty list.
    if (!list) {
        list = &m_groups[*name];
        m_lists.emplace(programme.channel, list);
    }
    list->push_back(std::move(*program));
    ++m_converted;
}

// Programmes that came before the channels are added now, behind those that came after. With no
// channels at all, each is dropped with a warning. m_lists is cleared because its pointers lead
// into the map being handed over.
ProgramMap GuideBuilder::finish() {
    m_have_channels = true;
    for (Programme& programme : m_waiting)
        add(std::move(programme));
    m_waiting.clear();
    m_lists.clear();
    return std::move(m_groups);
}

} // namespace corvane::epg
