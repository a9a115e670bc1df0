#include "commands/download/file_naming.hpp"

#include "commands/download/download_texts.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <optional>
#include <system_error>

namespace corvane::download {

namespace {

constexpr std::array<std::string_view, 15> MEDIA_EXTENSIONS = {
    "mp4", "mkv", "avi", "ts", "m4v", "mov", "webm", "flv", "wmv", "mpg", "mpeg", "m2ts", "3gp", "mp3", "aac",
};

struct CodePoint {
    char32_t value;
    std::size_t length;  // bytes taken; 0 never happens
    bool valid;
};

// Decodes one UTF-8 sequence; a malformed byte comes back as invalid, length 1.
CodePoint decode(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80)
        return {lead, 1, true};
    std::size_t length = 0;
    char32_t value = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
    } else {
        return {0, 1, false};
    }
    if (at + length > text.size())
        return {0, 1, false};
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[at + i]);
        if ((byte & 0xC0) != 0x80)
            return {0, 1, false};
        value = (value << 6) | (byte & 0x3F);
    }
    static constexpr std::array<char32_t, 5> MIN_FOR_LENGTH = {0, 0, 0x80, 0x800, 0x10000};
    if (value < MIN_FOR_LENGTH[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return {0, 1, false};
    return {value, length, true};
}

bool is_replaced(char32_t c) {
    switch (c) {
    case U'"': case U'*': case U'/': case U':': case U'<': case U'>': case U'?': case U'\\': case U'|':
        return true;
    default:
        return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
    }
}

// White space that survives the replacement step (tab, line feed and the
// like have already become "_").
bool is_white_space(char32_t c) {
    return c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

} // namespace

std::string sanitize_file_name(std::string_view title) {
    std::string out;
    out.reserve(title.size());
    // Byte offsets in `out` of the first and past-the-last non-blank character.
    std::optional<std::size_t> first_kept;
    std::size_t end_kept = 0;
    for (std::size_t at = 0; at < title.size();) {
        const CodePoint cp = decode(title, at);
        const bool blank = cp.valid && is_white_space(cp.value);
        if (!blank && !first_kept)
            first_kept = out.size();
        if (!cp.valid || is_replaced(cp.value))
            out += '_';
        else
            out.append(title.substr(at, cp.length));
        if (!blank)
            end_kept = out.size();
        at += cp.length;
    }
    if (!first_kept)
        return {};
    return out.substr(*first_kept, end_kept - *first_kept);
}

std::string extension_from_url(std::string_view url) {
    std::string_view rest = url.substr(0, url.find('?'));
    if (const auto slash = rest.rfind('/'); slash != std::string_view::npos)
        rest.remove_prefix(slash + 1);
    const auto dot = rest.rfind('.');
    if (dot == std::string_view::npos)
        return DEFAULT_EXTENSION;
    const std::string_view candidate = rest.substr(dot + 1);
    return is_media_extension(candidate) ? std::string(candidate) : std::string(DEFAULT_EXTENSION);
}

bool is_media_extension(std::string_view extension) {
    std::string lower(extension);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::find(MEDIA_EXTENSIONS.begin(), MEDIA_EXTENSIONS.end(), lower) != MEDIA_EXTENSIONS.end();
}

std::string fit_file_name_base(std::string base, std::size_t max_bytes) {
    if (base.size() <= max_bytes)
        return base;
    std::size_t cut = max_bytes;
    // Step back over continuation bytes so no character is split.
    while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80)
        --cut;
    base.resize(cut);
    return base;
}

std::string system_error_text(int code) {
    std::string description = std::generic_category().message(code);
    while (!description.empty() && std::isspace(static_cast<unsigned char>(description.back())))
        description.pop_back();
    return description + " (os error " + std::to_string(code) + ")";
}

} // namespace corvane::download
