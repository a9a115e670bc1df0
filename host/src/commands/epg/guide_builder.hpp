// Turns the records of one XMLTV document into a guide source: channel names, conversion, grouping.
#pragma once

#include "commands/epg/guide_records.hpp"
#include "commands/epg/xmltv_reader.hpp"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace corvane::epg {

using ChannelNames = std::unordered_map<std::string, std::string>;

// Channel id to the text of its first display-name; the last channel with a name wins.
ChannelNames channel_names(const std::vector<TvChannel>& channels);

// One programme as a Program, or nothing (with its warning logged).
std::optional<Program> convert_programme(Programme&& programme, const ChannelNames& names);
std::vector<Program> convert_programmes(std::vector<Programme>&& programmes, const ChannelNames& names);
ProgramMap group_by_channel(std::vector<Program>&& programs);

// Sink that builds the grouped programmes while the document streams by.
// Programmes that come before any channel wait until the end, since their
// names are known only then.
class GuideBuilder : public XmltvSink {
public:
    void on_channel(TvChannel&& channel) override;
    void on_programme(Programme&& programme) override;

    // Call once the document was accepted.
    ProgramMap finish();
    std::size_t converted() const { return m_converted; }

private:
    void add(Programme&& programme);

    ChannelNames m_names;
    std::unordered_map<std::string, std::vector<Program>*> m_lists; // channel id -> its group
    std::vector<Programme> m_waiting;
    ProgramMap m_groups;
    std::size_t m_converted = 0;
    bool m_have_channels = false;
};

} // namespace corvane::epg
