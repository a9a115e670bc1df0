/*
 * Turns a request URI into a complete response from the embedded asset table. The URI is reduced
 * to a decoded path, the path to a normalised table key, and the key is tried with several
 * fallbacks that end at the index page. An HTML hit is repaired to valid UTF-8 and amended with
 * the content security policy before its type is chosen, from its leading bytes first and the
 * requested extension second. The functions keep no state between requests.
 */
#include "shell/asset_server.hpp"

#include "core/hex.hpp"
#include "core/utf8.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace corvane::shell {

namespace {

// Each byte outside a well-formed sequence, and each NUL, becomes one U+FFFD.
void make_valid_utf8(std::string& text) {
    std::string out;
    bool changed = false;
    // Valid text is never copied: `out` stays unused until the first bad byte. For "a", 0xFF, "b"
    // the prefix "a" is copied at index 1, U+FFFD added, then "b" appended.
    for (std::size_t i = 0; i < text.size();) {
        const utf8::Step step = utf8::next(text, i);
        if (text[i] != '\0' && step.status == utf8::Status::Valid) {
            if (changed)
                out.append(text, i, step.length);
            i += step.length;
            continue;
        }
        if (!changed) {
            out.assign(text, 0, i);
            changed = true;
        }
        out += utf8::REPLACEMENT;
        // Step a single byte, whatever length was reported, so that decoding resumes at the very
        // next byte.
        ++i;
    }
    if (changed)
        text = std::move(out);
}

// Decodes once, left to right: "%41" gives 4 * 16 + 1 = 65, "A", while "%2541" gives "%41" and
// stays so. An incomplete or non-hex escape such as "%4" or "%zz" is kept literally.
std::string percent_decode(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '%' && i + 2 < in.size()) {
            int hi = hex_value(in[i + 1]), lo = hex_value(in[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += in[i];
    }
    // Repair has to wait until all is decoded, because one character may span several escapes, as
    // in "%C3%A9". A decoded "%00" becomes U+FFFD here.
    make_valid_utf8(out);
    return out;
}

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Signature sniffing for the formats a web UI may carry. Only the first bytes count.
std::string sniff(std::string_view b) {
    // The size test comes first, so short or empty content matches nothing instead of making
    // substr throw.
    auto has = [&](size_t at, std::string_view sig) {
        return b.size() >= at + sig.size() && b.substr(at, sig.size()) == sig;
    };
    if (has(0, "\x89PNG\r\n\x1a\n"))
        return "image/png";
    if (has(0, "GIF87a") || has(0, "GIF89a"))
        return "image/gif";
    if (has(0, "\xff\xd8\xff"))
        return "image/jpeg";
    // RIFF is a shared container; the four bytes at offset 8 tell the formats apart.
    if (has(0, "RIFF") && has(8, "WEBP"))
        return "image/webp";
    if (has(0, "RIFF") && has(8, "WAVE"))
        return "audio/x-wav";
    if (has(0, "RIFF") && has(8, "AVI "))
        return "video/x-msvideo";
    if (has(0, "BM"))
        return "image/bmp";
    // The explicit length is needed because a plain literal would end at its first NUL.
    if (has(0, std::string_view("\x00\x00\x01\x00", 4)))
        return "image/vnd.microsoft.icon";
    if (has(0, "II*") || has(0, "MM\x00*"))
        return "image/tiff";
    if (has(0, "%PDF-"))
        return "application/pdf";
    if (has(0, "PK\x03\x04"))
        return "application/zip";
    if (has(0, "\x1f\x8b"))
        return "application/gzip";
    if (has(0, "wOFF"))
        return "font/woff";
    if (has(0, "wOF2"))
        return "font/woff2";
    if (has(0, "OTTO"))
        return "font/otf";
    if (has(0, std::string_view("\x00\x01\x00\x00\x00", 5)))
        return "font/ttf";
    if (has(0, "ID3") || has(0, "\xff\xfb"))
        return "audio/mpeg";
    if (has(0, "OggS"))
        return "audio/ogg";
    if (has(0, "fLaC"))
        return "audio/x-flac";
    if (has(4, "ftyp"))
        return "video/mp4";
    if (has(0, "\x1a\x45\xdf\xa3"))
        return "video/webm";
    if (has(0, "#!"))
        return "text/x-shellscript";
    // Markup: after leading white space, compared without case.
    size_t i = 0;
    while (i < b.size() && (b[i] == ' ' || b[i] == '\t' || b[i] == '\r' || b[i] == '\n'))
        ++i;
    // Sixteen characters cover the longest prefix tested below, which has 14.
    std::string head(b.substr(i, 16));
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
    if (starts_with(head, "<!doctype html") || starts_with(head, "<html") || starts_with(head, "<head") ||
        starts_with(head, "<body"))
        return "text/html";
    if (starts_with(head, "<?xml"))
        return "text/xml";
    // Empty means unrecognised and sends media_type() to the extension.
    return {};
}

// The match is case-sensitive, and both a missing and an unlisted extension give text/html. The
// last dot of the whole path counts, so "v1.2/page" yields "2/page" and falls through to the
// default.
std::string by_extension(std::string_view path) {
    auto dot = path.rfind('.');
    if (dot == std::string_view::npos)
        return "text/html";
    std::string ext(path.substr(dot + 1));
    static const std::array<std::pair<const char*, const char*>, 16> TYPES = {{
        {"css", "text/css"},
        {"less", "text/css"},
        {"sass", "text/css"},
        {"styl", "text/css"},
        {"csv", "text/csv"},
        {"html", "text/html"},
        {"ico", "image/vnd.microsoft.icon"},
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"json", "application/json"},
        {"jsonld", "application/ld+json"},
        {"mp4", "video/mp4"},
        {"bin", "application/octet-stream"},
        {"rtf", "application/rtf"},
        {"svg", "image/svg+xml"},
        {"txt", "text/plain"},
    }};
    for (const auto& [e, type] : TYPES)
        if (ext == e)
            return type;
    return "text/html";
}

} // namespace

// Names are compared with case. The pointer refers into `headers`, so it lasts only while that
// list is unchanged.
const std::string* AssetResponse::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (k == name)
            return &v;
    return nullptr;
}

std::string request_path(std::string_view uri) {
    // Cut before decoding, so an escaped "%3F" or "%23" remains part of the path.
    uri = uri.substr(0, uri.find_first_of("?#"));
    const std::string origin = std::string(config::OWN_ORIGIN);
    // A URI outside the own origin yields an empty path, which asset_key() maps to the index page.
    std::string_view path = starts_with(uri, origin) ? uri.substr(origin.size()) : std::string_view();
    if (ends_with(path, "/"))
        path.remove_suffix(1);
    return percent_decode(path);
}

// Builds a key with one leading slash per segment, dropping empty and "." segments: "/a//./b"
// becomes "/a/b". Backslashes separate too, and ".." is kept as an ordinary segment.
std::string asset_key(std::string_view path) {
    if (path.empty())
        path = "index.html";
    else
        path.remove_prefix(1);
    std::string key;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = path.size();
        auto part = path.substr(start, end - start);
        if (!part.empty() && part != ".") {
            key += '/';
            key += part;
        }
        // After the last segment this is size + 1, which ends the loop.
        start = end + 1;
    }
    return key.empty() ? "/" : key;
}

std::string media_type(std::string_view path, std::string_view bytes) {
    // Tested before sniffing, since an SVG that opens with "<?xml" would otherwise be typed
    // text/xml.
    if (ends_with(path, ".svg"))
        return "image/svg+xml";
    auto sniffed = sniff(bytes);
    if (!sniffed.empty() && sniffed != "text/plain")
        return sniffed;
    return by_extension(path);
}

AssetResponse serve_asset(std::string_view uri, const config::AssetTable& table, const config::CspPolicy* policy) {
    const std::string path = request_path(uri);
    const std::string key = asset_key(path);

    std::string resolved;
    std::optional<std::string> bytes;
    // The first hit wins. "/docs" tries "/docs", "/docs.html", "/docs/index.html", then
    // "/index.html", so an unknown path gets the index page and the error below needs even that to
    // be absent.
    for (const std::string& candidate : {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
        if ((bytes = table.get(candidate))) {
            resolved = candidate;
            break;
        }
    }

    AssetResponse response;
    if (!bytes) {
        response.status = 500;
        response.headers = {{"Content-Type", "text/plain"}};
        response.body = "asset not found: " + path;
        return response;
    }

    std::string csp;
    // Tests the key that was found, so a page reached through a fallback gets the policy too. With
    // a null `policy` the page goes out unamended.
    if (ends_with(resolved, ".html") && policy) {
        // Pages are amended as text; invalid sequences are replaced.
        make_valid_utf8(*bytes);
        auto amended = config::amend_policy(std::move(*bytes), table.csp_hashes(resolved), *policy);
        *bytes = std::move(amended.text);
        csp = std::move(amended.header);
    }

    // The type follows the requested path, not the fallback key.
    std::string type_path = path.empty() ? "index.html" : path.substr(1);
    response.headers.emplace_back("Access-Control-Allow-Origin", config::OWN_ORIGIN);
    // Must read the bytes before they are moved into the body below.
    response.headers.emplace_back("Content-Type", media_type(type_path, *bytes));
    if (!csp.empty())
        response.headers.emplace_back("Content-Security-Policy", csp);
    response.body = std::move(*bytes);
    return response;
}

} // namespace corvane::shell
