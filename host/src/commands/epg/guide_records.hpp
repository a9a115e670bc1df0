// The guide as the host keeps it: programmes, sources and range-query rows, with their JSON form.
#pragma once

#include "commands/epg/utc_time.hpp"
#include "core/json.hpp"

#include <optional>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

namespace corvane::epg {

struct Program {
    UtcTime start;
    UtcTime stop;
    std::string title;
    std::optional<std::string> desc;
    std::string channel;
    std::optional<std::string> category;
    std::optional<std::string> icon;
    std::optional<std::string> language;
};

// Key: channel display name, exact. Every list holds at least one programme.
using ProgramMap = std::unordered_map<std::string, std::vector<Program>>;

struct EpgSource {
    std::string url;
    ProgramMap programs;
};

struct EpgChannel {
    std::string id;
    std::string name;
    std::optional<std::string> icon;
    std::vector<Program> programs;
};

Json to_json(const Program& program);
Json to_json(const EpgChannel& channel);

// Diagnostic forms for developers.
std::ostream& operator<<(std::ostream& out, const Program& program);
std::ostream& operator<<(std::ostream& out, const EpgSource& source);

} // namespace corvane::epg
