/*
 * Builds the policy header that goes out with a page. amend_policy works on a copy of the policy
 * it is given: nonce placeholders in the page text become fresh numbers, those numbers and the
 * page's hashes join script-src and style-src, and the result is written as one header string.
 * Text and header are returned together because a nonce only counts when both carry the same
 * value.
 */
#include "config/csp.hpp"

#include <algorithm>
#include <random>

namespace corvane::config {

namespace {

// Pages may carry these where a script or style element needs a fresh nonce.
constexpr std::string_view SCRIPT_NONCE_PLACEHOLDER = "{{CORVANE_SCRIPT_NONCE}}";
constexpr std::string_view STYLE_NONCE_PLACEHOLDER = "{{CORVANE_STYLE_NONCE}}";

// Edits text in place and returns one nonce source per placeholder, in order of appearance. Two
// script placeholders therefore get two different numbers.
std::vector<std::string> replace_nonces(std::string& text, std::string_view placeholder) {
    std::vector<std::string> sources;
    // One device per thread, so concurrent calls need no lock.
    static thread_local std::random_device device;
    size_t pos = 0;
    while ((pos = text.find(placeholder, pos)) != std::string::npos) {
        std::uint64_t nonce = (std::uint64_t(device()) << 32) | device();
        std::string value = std::to_string(nonce);
        text.replace(pos, placeholder.size(), value);
        pos += value.size();
        sources.push_back("'nonce-" + value + "'");
    }
    return sources;
}

void add_sources(CspPolicy& policy, const std::string& directive, const std::vector<std::string>& nonces,
                 const std::vector<std::string>& hashes) {
    // Browsers ignore 'unsafe-inline' in a source list that holds a nonce or hash, so a directive
    // with nothing to add must stay exactly as configured.
    if (nonces.empty() && hashes.empty())
        return;
    auto it = std::find_if(policy.begin(), policy.end(), [&](const auto& d) { return d.first == directive; });
    // Once a directive exists, browsers no longer fall back to default-src for it, so a new one
    // gets at least 'self' below. The iterator is taken again because emplace_back may move the
    // elements.
    if (it == policy.end()) {
        policy.emplace_back(directive, std::vector<std::string>{});
        it = std::prev(policy.end());
    }
    auto& sources = it->second;
    if (std::find(sources.begin(), sources.end(), "'self'") == sources.end())
        sources.push_back("'self'");
    sources.insert(sources.end(), nonces.begin(), nonces.end());
    sources.insert(sources.end(), hashes.begin(), hashes.end());
}

} // namespace

const CspPolicy& content_security_policy() {
    static const std::string own = std::string(OWN_SCHEME) + ":";
    static const CspPolicy policy = {
        {"default-src",
         {"'self'", "data:", own, "asset:", "blob:", "https:", "http:", "'unsafe-eval'", "'unsafe-inline'", "file:"}},
        {"script-src", {"'self'", "'unsafe-inline'", "'unsafe-eval'", own, "asset:", "file:"}},
        {"style-src", {"'self'", "'unsafe-inline'", "https:", "http:", "https://fonts.googleapis.com", "file:"}},
        {"font-src", {"'self'", "https://fonts.gstatic.com", "data:"}},
        {"img-src",
         {"'self'", "data:", "asset:", "https:", "http:", "blob:", "file:", "'unsafe-eval'", "'unsafe-inline'"}},
        {"media-src", {"'self'", "https:", "http:", "blob:", "data:", "file:"}},
        {"connect-src", {"'self'", "https:", "http:", "ws:", "wss:", "data:", own}},
        {"frame-src", {"'self'", "https:", "http:", "blob:", "data:"}},
        {"worker-src", {"'self'", "blob:", "data:"}},
    };
    return policy;
}

AmendedPage amend_policy(std::string page_text, const std::vector<CspHash>& hashes, const CspPolicy& configured) {
    CspPolicy policy = configured;
    std::vector<std::string> script_hashes, style_hashes;
    for (const auto& h : hashes)
        (h.kind == CspHash::Kind::Script ? script_hashes : style_hashes).emplace_back(h.source);

    auto script_nonces = replace_nonces(page_text, SCRIPT_NONCE_PLACEHOLDER);
    add_sources(policy, "script-src", script_nonces, script_hashes);
    auto style_nonces = replace_nonces(page_text, STYLE_NONCE_PLACEHOLDER);
    add_sources(policy, "style-src", style_nonces, style_hashes);

    std::string header;
    // Yields, for example, "font-src 'self' data:; worker-src 'self' blob:", with no separator
    // after the last directive.
    for (const auto& [name, sources] : policy) {
        if (!header.empty())
            header += "; ";
        header += name;
        for (const auto& s : sources)
            header += " " + s;
    }
    return {std::move(page_text), std::move(header)};
}

} // namespace corvane::config
