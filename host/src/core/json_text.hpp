// The command channel's JSON texts, read and written without failing on what
// a page or a provider got half right: an escaped UTF-16 surrogate without
// its pair is read, and bytes that are not UTF-8 are written, as U+FFFD (what
// WebKit does with such strings).
#pragma once

#include "core/json.hpp"

#include <string>
#include <string_view>

namespace corvane {

// The value of a JSON text; a discarded value (is_discarded()) when the text
// is not JSON.
Json parse_json_text(std::string_view text);

// The value as compact JSON text.
std::string json_text(const Json& value);

} // namespace corvane
