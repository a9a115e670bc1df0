/*
 * Writes guide records as JSON for callers and as one-line text for diagnostics. The channel form
 * builds on the programme form, and both keep a key for a missing optional text, with null as its
 * value.
 */
#include "commands/epg/guide_records.hpp"

namespace corvane::epg {

namespace {

// Null stands for a missing text; an empty text stays an empty string, so the two remain distinct.
Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

} // namespace

Json to_json(const Program& program) {
    Json out = Json::object();
    out["start"] = format_rfc3339(program.start);
    out["stop"] = format_rfc3339(program.stop);
    out["title"] = program.title;
    out["desc"] = optional_text(program.desc);
    out["channel"] = program.channel;
    out["category"] = optional_text(program.category);
    out["icon"] = optional_text(program.icon);
    out["language"] = optional_text(program.language);
    return out;
}

Json to_json(const EpgChannel& channel) {
    // Starts as an array, so a channel without programmes gives an empty list.
    Json programs = Json::array();
    for (const Program& program : channel.programs)
        programs.push_back(to_json(program));
    Json out = Json::object();
    out["id"] = channel.id;
    out["name"] = channel.name;
    out["icon"] = optional_text(channel.icon);
    out["programs"] = std::move(programs);
    return out;
}

std::ostream& operator<<(std::ostream& out, const Program& program) {
    auto opt = [](const std::optional<std::string>& text) { return text ? "\"" + *text + "\"" : std::string("none"); };
    return out << "Program { start: " << format_rfc3339(program.start) << ", stop: " << format_rfc3339(program.stop)
               << ", title: \"" << program.title << "\", desc: " << opt(program.desc) << ", channel: \""
               << program.channel << "\", category: " << opt(program.category) << ", icon: " << opt(program.icon)
               << ", language: " << opt(program.language) << " }";
}

std::ostream& operator<<(std::ostream& out, const EpgSource& source) {
    // Adds up the lists, while the map's size gives the channels: lists of 3 and 5 programmes
    // print as 2 channels, 8 programmes.
    std::size_t count = 0;
    for (const auto& [name, list] : source.programs)
        count += list.size();
    return out << "EpgSource { url: \"" << source.url << "\", programs: " << source.programs.size() << " channels, "
               << count << " programmes }";
}

} // namespace corvane::epg
