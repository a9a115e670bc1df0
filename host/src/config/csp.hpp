// The content security policy sent with every page of the own origin.
#pragma once

#include "config/asset_table.hpp"

#include <string>
#include <utility>
#include <vector>

namespace corvane::config {

// The own-content scheme; 'self' in the policy is app://localhost.
inline constexpr const char* OWN_SCHEME = "app";
inline constexpr const char* OWN_ORIGIN = "app://localhost";

using CspDirective = std::pair<std::string, std::vector<std::string>>;
// Directive order is kept as listed; browsers do not depend on it.
using CspPolicy = std::vector<CspDirective>;

const CspPolicy& content_security_policy();

struct AmendedPage {
    std::string text;
    std::string header;
};

// Adds the page's script and style hashes (and nonces for placeholders) to a
// copy of the policy and writes the header value.
AmendedPage amend_policy(std::string page_text, const std::vector<CspHash>& hashes, const CspPolicy& policy);

} // namespace corvane::config
