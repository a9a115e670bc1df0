// The URL-pattern matcher and address parser, by hand and against urlpattern-polyfill.
#include "config/scopes.hpp"
#include "url_pattern/url_pattern.hpp"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::config;
using namespace corvane::url;

TEST(UrlParse, NormalisesAsTheUrlStandardDoes) {
    struct Case {
        const char* input;
        const char* normalised;
    } cases[] = {
        {"HTTP://Example.COM", "http://example.com/"},
        {"http://example.com:80/a", "http://example.com/a"},
        {"https://example.com:0443/", "https://example.com/"},
        {"http://example.com:8080/a/./b/../c?q=x y#f g", "http://example.com:8080/a/c?q=x%20y#f%20g"},
        {"http://user:pw@example.com/", "http://user:pw@example.com/"},
        {"http:\\\\example.com\\a", "http://example.com/a"},
        {"  https://example.com/x  ", "https://example.com/x"},
        {"file:///etc/hosts", "file:///etc/hosts"},
    };
    // In the long case "." vanishes and ".." removes "b", so /a/./b/../c becomes /a/c. Ports are
    // compared as numbers: 0443 is 443, the https default, and is dropped, while 8080 stays.
    for (const auto& c : cases) {
        auto parts = parse_url(c.input);
        ASSERT_TRUE(parts) << c.input;
        EXPECT_EQ(serialise_url(*parts), c.normalised) << c.input;
    }
    // 65536 is one above the highest port, and a scheme cannot begin with a digit.
    for (const char* bad :
         {"", "no scheme", "http://", "http://exa mple.com/", "http://a:65536/", "http://a:x/", "1http://a/"})
        EXPECT_FALSE(parse_url(bad)) << bad;
}

TEST(UrlPatternMatch, ComponentsDefaultAndMatchAsStandardised) {
    struct Case {
        const char* pattern;
        const char* url;
        bool matches;
    } cases[] = {
        {"https://example.com/*", "https://example.com/a/b", true},
        {"https://example.com/*", "https://example.com:8443/a", false}, // a left-out port is the default one
        {"https://*.example.com/*", "https://api.example.com/x", true},
        {"https://*.example.com/*", "https://example.com/x", false},
        {"https://{www.}?example.com/*", "https://example.com/x", true},
        {"http{s}?://a.example/:id", "http://a.example/42", true},
        {"http{s}?://a.example/:id", "http://a.example/42/43", false},
        {"http://a.example/files/:name.m3u", "http://a.example/files/tv.m3u", true},
        {"http://a.example/(\\d+)", "http://a.example/123", true},
        {"http://a.example/(\\d+)", "http://a.example/12a", false},
        {"http://**:**", "http://h.example:8080/x?y#z", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " " + c.url);
        EXPECT_EQ(UrlPattern::from_string(c.pattern).test(std::string_view(c.url)), c.matches);
    }
    // In order: an unclosed group, an unclosed brace, a name used twice, a group still open after
    // its lookahead closes, and a pattern with no scheme and no base address to take one from.
    for (const char* bad : {"http://(", "https://{a", "http://a/:x/:x", "http://a/((?!x)", "example.com/*"})
        EXPECT_THROW(UrlPattern::from_string(bad), UrlPatternError) << bad;
}

namespace {

// Returns what the command printed. A pipe that cannot be opened gives an empty string and the
// exit status is dropped, so the caller has to judge success by the output.
std::string read_command(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string out;
    if (!pipe)
        return out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0)
        out.append(buffer, n);
    return out;
}

} // namespace

// The generator draws patterns and addresses and answers them with the npm
// polyfill; every answer must be ours too, parse errors included.
TEST(UrlPatternMatch, AgreesWithThePolyfillOnGeneratedCases) {
    const std::filesystem::path dir = URLPATTERN_ORACLE_DIR;
    if (!std::filesystem::exists(dir / "node_modules" / "urlpattern-polyfill"))
        GTEST_SKIP() << "urlpattern-polyfill is not installed: run scripts/setup (npm ci in " << dir.string() << ")";
    // Error output is merged in, so a message from node reaches the parse check below and is shown
    // in its failure.
    const std::string output = read_command("cd '" + dir.string() + "' && node generate.mjs 600 2>&1");
    int cases = 0, matched = 0, errors = 0;
    std::size_t pos = 0;
    while (pos < output.size()) {
        auto end = output.find('\n', pos);
        // The last line may lack a newline; `pos` then lands one past the end and the loop stops.
        if (end == std::string::npos)
            end = output.size();
        const std::string line = output.substr(pos, end - pos);
        pos = end + 1;
        if (line.empty())
            continue;
        // With exceptions off, a line that is not JSON comes back as a discarded value instead of
        // throwing.
        Json c = Json::parse(line, nullptr, false);
        ASSERT_FALSE(c.is_discarded()) << "generator said: " << output.substr(0, 500);
        const std::string pattern = c["pattern"], url = c["url"], mode = c["mode"];
        std::string ours;
        // Compiling and matching share the try block, so an exception from either counts as our
        // error.
        try {
            auto compiled =
                mode == "scope" ? scope_url_pattern(Json{{"url", pattern}}) : UrlPattern::from_string(pattern);
            ours = compiled.test(std::string_view(url)) ? "true" : "false";
        } catch (const std::exception&) {
            // The quotes are part of the value: the answer is compared with dumped JSON, where the
            // string error is written "error" and a boolean is plain true or false.
            ours = "\"error\"";
        }
        EXPECT_EQ(ours, c["expected"].dump()) << mode << " pattern " << pattern << " url " << url;
        ++cases;
        // `expected` is true, false or "error"; each comparison adds 0 or 1, and a false answer
        // adds to neither tally.
        matched += c["expected"] == true;
        errors += c["expected"] == "error";
    }
    // Catches a generator that printed nothing or stopped early, since the loop would pass on
    // empty output.
    EXPECT_EQ(cases, 600);
    // The generator must keep producing both outcomes, or the comparison says little.
    EXPECT_GT(matched, 60);
    EXPECT_GT(errors, 20);
}
