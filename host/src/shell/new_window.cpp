/*
 * Judges addresses by their text alone: one check picks out those a browser may open, the other
 * recognises documents of our own origin.
 */
#include "shell/new_window.hpp"

#include "config/csp.hpp"

#include <cctype>
#include <string>

namespace corvane::shell {
namespace {

// Only the text is lowered, so the prefix must be given in lower case.
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    }
    return true;
}

} // namespace

bool is_browser_address(std::string_view uri) {
    std::string_view rest;
    if (starts_with_nocase(uri, "https://")) {
        rest = uri.substr(8);
    } else if (starts_with_nocase(uri, "http://")) {
        rest = uri.substr(7);
    } else {
        return false;
    }
    // Control characters and blanks never belong in an address handed to another program.
    for (unsigned char c : uri) {
        if (c <= 0x20 || c == 0x7f)
            return false;
    }
    auto authority = rest.substr(0, rest.find_first_of("/?#"));
    // An authority of "me@host:80" gives the host "host:80"; "me@:80" gives ":80" and is refused
    // below.
    auto at = authority.rfind('@');
    auto host = at == std::string_view::npos ? authority : authority.substr(at + 1);
    return !host.empty() && host.front() != ':';
}

bool is_own_document(std::string_view top_uri) {
    // Without the slash, an address whose host merely begins with our origin's text would match
    // too.
    const std::string own = std::string(config::OWN_ORIGIN) + "/";
    return top_uri.substr(0, own.size()) == own;
}

} // namespace corvane::shell
