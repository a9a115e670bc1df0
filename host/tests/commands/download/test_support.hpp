// Helpers of the download tests: the shared ones, and the progress event's shape.
#pragma once

#include "core/json.hpp"
#include "support/files.hpp"
#include "support/recording_sink.hpp"
#include "support/temp_dir.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::test {

inline std::vector<std::string> statuses(const std::vector<Json>& events) {
    std::vector<std::string> out;
    for (const auto& e : events)
        out.push_back(e.at("status").get<std::string>());
    return out;
}

inline Json progress_event(const std::string& id, Json progress, std::uint64_t downloaded, Json total,
                           const char* status, Json file_path, Json error) {
    return Json{{"download_id", id},    {"progress", progress}, {"downloaded_bytes", downloaded},
                {"total_bytes", total}, {"status", status},     {"file_path", file_path},
                {"error", error}};
}

} // namespace corvane::test
