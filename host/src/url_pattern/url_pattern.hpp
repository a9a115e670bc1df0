// URL patterns of the URL Pattern standard, and the URL parsing they match against.
#pragma once

#include <array>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>

namespace corvane::url {

// The eight components of an address, as the URL standard serialises them
// (protocol without ":", search without "?", hash without "#", port empty on
// the scheme's default port).
struct UrlParts {
    std::string protocol;
    std::string username;
    std::string password;
    std::string hostname;
    std::string port;
    std::string pathname;
    std::string search;
    std::string hash;
};

// Parses an absolute address. Only special schemes are parsed into all
// components; any other scheme gives its protocol and an opaque path.
std::optional<UrlParts> parse_url(std::string_view address);

// The normalised form of a parsed address.
std::string serialise_url(const UrlParts& parts);

// Why a pattern text does not parse.
class UrlPatternError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Pattern strings of the components; an absent component is not yet decided.
struct UrlPatternInit {
    std::array<std::optional<std::string>, 8> components;
};

class UrlPattern {
public:
    static constexpr std::size_t PROTOCOL = 0, USERNAME = 1, PASSWORD = 2, HOSTNAME = 3, PORT = 4, PATHNAME = 5,
                                 SEARCH = 6, HASH = 7;

    // Splits a constructor string such as "https://*:**" into components.
    // Throws UrlPatternError.
    static UrlPatternInit parse_constructor_string(std::string_view text);

    // Compiles the components; absent ones become "*". Throws UrlPatternError.
    static UrlPattern compile(const UrlPatternInit& init);

    // As the standard's constructor does with a single text.
    static UrlPattern from_string(std::string_view text) { return compile(parse_constructor_string(text)); }

    bool test(const UrlParts& url) const;
    bool test(std::string_view address) const;

    // The pattern text of a component after compilation (for diagnostics).
    const std::string& component(std::size_t index) const { return m_patterns[index]; }

private:
    std::array<std::string, 8> m_patterns;
    std::array<std::regex, 8> m_regex;
};

} // namespace corvane::url
