// Requests of the own origin: path rules, media types, fallbacks and the policy header.
#include "config/asset_table.hpp"
#include "config/csp.hpp"
#include "shell/asset_server.hpp"
#include "support/files.hpp"

#include <sstream>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

using namespace corvane;
using shell::serve_asset;

namespace {

const config::AssetTable& table() { return config::embedded_asset_table(); }

std::string fixture(const std::string& name) { return test::read_file(std::string(FIXTURE_DIR) + "/" + name); }

// Builds a CSP hash source from the text's SHA-256. The 32 digest bytes become 44 base64
// characters and a terminating NUL, which fit the 64-byte buffer; EVP_EncodeBlock returns 44,
// without the NUL, so the string ends at the right place.
std::string sha256_source(const std::string& text) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    unsigned char b64[64];
    int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
    return "'sha256-" + std::string(reinterpret_cast<char*>(b64), n) + "'";
}

// Returns the sources of one directive in header order. Splitting at ';' leaves a space before
// each later part, which reading by words skips; the first word is the directive's name and is
// compared whole. A directive that is absent gives an empty list.
std::vector<std::string> sources_of(const std::string& header, const std::string& directive) {
    std::vector<std::string> out;
    std::istringstream parts(header);
    std::string part;
    while (std::getline(parts, part, ';')) {
        std::istringstream words(part);
        std::string name, word;
        words >> name;
        if (name != directive)
            continue;
        while (words >> word)
            out.push_back(word);
    }
    return out;
}

} // namespace

// The query, the fragment and a trailing slash are dropped, percent escapes are decoded (%2D is
// '-') and backslashes count as slashes. A path that then matches no file gets the entry page with
// status 200, so the page's own routes such as /settings survive a reload.
TEST(AssetRequest, PathsResolveToTableKeys) {
    struct Case {
        const char* uri;
        const char* resolved_as; // a fixture file whose bytes must come back
    };
    const Case cases[] = {
        {"app://localhost/", "index.html"},
        {"app://localhost", "index.html"},
        {"app://localhost/index.html?x=1#y", "index.html"},
        {"app://localhost/assets/i18n/pt.json/", "assets/i18n/pt.json"},
        {"app://localhost/assets/i18n/pt.json?cache-bust=0.5", "assets/i18n/pt.json"},
        {"app://localhost/assets/icon%2D16.png", "assets/icon-16.png"},
        {"app://localhost/assets\\i18n\\pt.json", "assets/i18n/pt.json"},
        {"app://localhost/settings", "index.html"},
        {"app://localhost/playlists/1f3a", "index.html"},
        {"app://localhost/chunk-MISSING1.js", "index.html"},
        {"app://elsewhere/main.js", "index.html"},
        {"app://localhost/%FF%FE", "index.html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        auto response = serve_asset(c.uri, table(), &config::content_security_policy());
        EXPECT_EQ(response.status, 200);
        // Other files must come back byte for byte. The entry page is recognised by a marker
        // instead, since amending the policy can also rewrite the page's text.
        if (std::string(c.resolved_as) != "index.html")
            EXPECT_EQ(response.body, fixture(c.resolved_as));
        else
            EXPECT_NE(response.body.find("app-title"), std::string::npos);
    }
}

// The type has to describe the bytes that are sent. /chunk-MISSING1.js falls back to the entry
// page, so its type is text/html despite the .js ending.
TEST(AssetRequest, MediaTypesFollowTheRequestedPathAndBytes) {
    struct Case {
        const char* uri;
        const char* type;
    };
    const Case cases[] = {
        {"app://localhost/main.js", "text/javascript"},
        {"app://localhost/styles.css", "text/css"},
        {"app://localhost/assets/i18n/pt.json", "application/json"},
        {"app://localhost/index.html", "text/html"},
        {"app://localhost/", "text/html"},
        {"app://localhost/settings", "text/html"},
        {"app://localhost/chunk-MISSING1.js", "text/html"}, // refused as a module script
        {"app://localhost/assets/icon-16.png", "image/png"},
        {"app://localhost/assets/logo.svg", "image/svg+xml"},
        {"app://localhost/manifest.webmanifest", "text/html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        auto response = serve_asset(c.uri, table(), &config::content_security_policy());
        // header() gives a pointer that is null for an absent header, so it is asserted before
        // being dereferenced.
        ASSERT_NE(response.header("Content-Type"), nullptr);
        EXPECT_EQ(*response.header("Content-Type"), c.type);
        ASSERT_NE(response.header("Access-Control-Allow-Origin"), nullptr);
        EXPECT_EQ(*response.header("Access-Control-Allow-Origin"), "app://localhost");
    }
}

// Shows which wins when name and bytes disagree. A GIF signature overrides .txt and an HTML
// doctype overrides .js, but .svg stays image/svg+xml even over PNG bytes. Names without a known
// type, such as "noext", end up as text/html.
TEST(AssetRequest, MediaTypeTable) {
    struct Case {
        const char* path;
        const char* bytes;
        const char* type;
    };
    const Case cases[] = {
        {"a.less", "x", "text/css"},
        {"a.csv", "x", "text/csv"},
        {"a.ico", "x", "image/vnd.microsoft.icon"},
        {"a.mjs", "x", "text/javascript"},
        {"a.jsonld", "x", "application/ld+json"},
        {"a.mp4", "x", "video/mp4"},
        {"a.bin", "x", "application/octet-stream"},
        {"a.rtf", "x", "application/rtf"},
        {"a.txt", "x", "text/plain"},
        {"noext", "x", "text/html"},
        {"a.icns", "icns....", "text/html"},
        {"a.txt", "GIF89a...", "image/gif"},
        {"a.svg", "\x89PNG\r\n\x1a\n", "image/svg+xml"},
        {"a.js", "<!DOCTYPE html><p>", "text/html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(shell::media_type(c.path, c.bytes), c.type);
    }
}

TEST(AssetTable, IdenticalFilesShareOneStoredValue) {
    auto a = table().get("/main.js");
    auto b = table().get("/worker-copy.js");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    // The table itself has no fallback: an unknown key gives an empty result, and turning that
    // into the entry page is left to serve_asset.
    EXPECT_FALSE(table().get("/absent.js"));
}

TEST(AssetTable, WithoutAnEntryPageAMissingPathIsAnError) {
    // All pointers are null and all counts zero, so neither the path nor the entry page is found.
    // This is the one way to reach the 500 answer in these tests.
    config::AssetTable empty(
        config::AssetTable::Data{nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, 0});
    auto response = serve_asset("app://localhost/x/y", empty, &config::content_security_policy());
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(*response.header("Content-Type"), "text/plain");
    EXPECT_EQ(response.body, "asset not found: /x/y");
}

TEST(ContentSecurityPolicy, PagesCarryTheAmendedPolicyOthersNone) {
    const auto& policy = config::content_security_policy();
    auto page = serve_asset("app://localhost/index.html", table(), &policy);
    auto fallback = serve_asset("app://localhost/playlists/abc", table(), &policy);
    ASSERT_NE(page.header("Content-Security-Policy"), nullptr);
    ASSERT_NE(fallback.header("Content-Security-Policy"), nullptr);
    const std::string header = *page.header("Content-Security-Policy");
    // A fallback answer is the entry page too, so it must carry the very same policy; a route
    // opened directly would otherwise run under different rules than the page at /index.html.
    EXPECT_EQ(header, *fallback.header("Content-Security-Policy"));
    EXPECT_EQ(serve_asset("app://localhost/main.js", table(), &policy).header("Content-Security-Policy"), nullptr);
    EXPECT_EQ(serve_asset("app://localhost/styles.css", table(), &policy).header("Content-Security-Policy"), nullptr);

    // Nine directives, "; " between them, none trailing.
    EXPECT_EQ(std::count(header.begin(), header.end(), ';'), 8);
    EXPECT_NE(header.back(), ';');

    // script-src: the configured sources, then one hash per script file in
    // key order, then the page's own: the inline script's text and the empty
    // text for each external script.
    const std::string inline_text = "\n    if (global === undefined) { var global = window; }\n  ";
    // Compared as a whole vector, so order and repeats count. main.js and worker-copy.js hold the
    // same bytes and so give the same hash, which is still listed once for each file.
    const std::vector<std::string> expected = {
        "'self'",
        "'unsafe-inline'",
        "'unsafe-eval'",
        "app:",
        "asset:",
        "file:",
        sha256_source(fixture("main.js")),
        sha256_source(fixture("worker-copy.js")),
        sha256_source(inline_text),
        "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='",
    };
    EXPECT_EQ(sources_of(header, "script-src"), expected);

    const std::vector<std::string> style = {
        "'self'", "'unsafe-inline'", "https:", "http:", "https://fonts.googleapis.com", "file:"};
    EXPECT_EQ(sources_of(header, "style-src"), style);
    EXPECT_EQ(sources_of(header, "worker-src"), (std::vector<std::string>{"'self'", "blob:", "data:"}));
}

// Works on a small policy so that each change can be seen. script-src starts as "https:" and grows
// to four sources: 'self' is added, then the nonce that replaces the placeholder, then the script
// hash. img-src already has 'self' and must not get a second one.
TEST(ContentSecurityPolicy, AmendmentAddsSelfOnceAndReplacesNoncePlaceholders) {
    config::CspPolicy policy = {{"script-src", {"https:"}}, {"img-src", {"'self'"}}};
    std::vector<config::CspHash> hashes = {{config::CspHash::Kind::Script, "'sha256-A'"},
                                           {config::CspHash::Kind::Style, "'sha256-B'"}};
    auto amended = config::amend_policy("<script nonce=\"{{CORVANE_SCRIPT_NONCE}}\"></script>", hashes, policy);
    EXPECT_EQ(amended.text.find("{{"), std::string::npos);
    auto script = sources_of(amended.header, "script-src");
    // Asserted before the elements are read by index.
    ASSERT_EQ(script.size(), 4u);
    EXPECT_EQ(script[0], "https:");
    EXPECT_EQ(script[1], "'self'");
    // Only the prefix is compared, because the nonce is made inside amend_policy and the test
    // cannot know its value.
    EXPECT_EQ(script[2].rfind("'nonce-", 0), 0u);
    EXPECT_EQ(script[3], "'sha256-A'");
    // A directive the map lacks is created for style hashes.
    EXPECT_EQ(sources_of(amended.header, "style-src"), (std::vector<std::string>{"'self'", "'sha256-B'"}));
    EXPECT_EQ(sources_of(amended.header, "img-src"), (std::vector<std::string>{"'self'"}));
}
