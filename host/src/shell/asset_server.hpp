// Answers requests of the own origin from the asset table (no GTK here).
#pragma once

#include "config/asset_table.hpp"
#include "config/csp.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::shell {

struct AssetResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    const std::string* header(std::string_view name) const;
};

// The path of a request address after cutting query and fragment, the own
// origin and one trailing slash, and percent-decoding.
std::string request_path(std::string_view uri);

// The table key for a path ("" becomes "/index.html"; "\\" also separates).
std::string asset_key(std::string_view path);

// The media type of a response, from the path and the bytes.
std::string media_type(std::string_view path, std::string_view bytes);

AssetResponse serve_asset(std::string_view uri, const config::AssetTable& table, const config::CspPolicy* policy);

} // namespace corvane::shell
