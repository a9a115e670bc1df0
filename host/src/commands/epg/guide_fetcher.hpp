// Loads one guide address (file:// or HTTP) into a guide source, streaming it through the reader.
#pragma once

#include "commands/epg/guide_records.hpp"

#include <cstdint>
#include <functional>
#include <string>

namespace corvane::epg {

struct FetchSettings {
    long connect_timeout_seconds = 30;
    long idle_timeout_seconds = 60; // no byte for this long ends the download
    std::uint64_t max_download_bytes = std::uint64_t{1} << 30;
    std::uint64_t max_document_bytes = std::uint64_t{1} << 30; // text after decompression
    // Whether a local guide file may be read, given its path with links
    // resolved. Without it no local file is read.
    std::function<bool(const std::string& resolved)> file_readable;
};

inline constexpr const char* FAILED_TO_READ_FILE = "Failed to read file";

// Reads, decodes, parses and converts one address. Throws std::runtime_error
// with the failure's text; nothing is stored here.
EpgSource load_source(const std::string& url, const FetchSettings& settings);

} // namespace corvane::epg
