// How a downloaded title becomes a file name, and which files count as media.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace corvane::download {

// Replaces the characters file names cannot hold (and control characters)
// by "_" and trims Unicode white space at both ends. May return "".
std::string sanitize_file_name(std::string_view title);

// The address's extension when it is a known media one (case kept as found),
// else "mp4".
std::string extension_from_url(std::string_view url);

// Case-insensitive test against the media extensions we save and open.
bool is_media_extension(std::string_view extension);

// A file's extension without its dot ("" when it has none).
std::string extension_of(const std::filesystem::path& path);

// Cuts `base` at a character boundary so that it takes at most `max_bytes`.
std::string fit_file_name_base(std::string base, std::size_t max_bytes);

// "desc (os error N)", the form in which system failures cross the channel.
std::string system_error_text(int code);

} // namespace corvane::download
