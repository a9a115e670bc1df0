/*
 * Builds the pieces of a download's file name from a title and an address, and words system
 * failures for the channel. Titles are handled as UTF-8, one code point at a time, while lengths
 * are counted in bytes. The extension helpers share one media list, so an unknown ending in an
 * address falls back to the default.
 */
#include "commands/download/file_naming.hpp"

#include "commands/download/download_texts.hpp"
#include "core/utf8.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <optional>
#include <system_error>

namespace corvane::download {

namespace {

// Entries must be lower case, since is_media_extension lowers only its argument. The list matches
// MEDIA_TYPES in file_commands.cpp; an extension added only here would be refused by open_file.
// Removing one without lowering 15 leaves an empty entry, and "" would then count as media.
constexpr std::array<std::string_view, 15> MEDIA_EXTENSIONS = {
    "mp4", "mkv", "avi", "ts", "m4v", "mov", "webm", "flv", "wmv", "mpg", "mpeg", "m2ts", "3gp", "mp3", "aac",
};

bool is_replaced(char32_t c) {
    switch (c) {
    case U'"':
    case U'*':
    case U'/':
    case U':':
    case U'<':
    case U'>':
    case U'?':
    case U'\\':
    case U'|':
        return true;
    default:
        // Control characters: U+0000 to U+001F, then DEL and U+0080 to U+009F.
        return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
    }
}

// White space that survives the replacement step (tab, line feed and the
// like have already become "_").
bool is_white_space(char32_t c) {
    return c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

} // namespace

std::string sanitize_file_name(std::string_view title) {
    std::string out;
    out.reserve(title.size());
    // Byte offsets in `out` of the first and past-the-last non-blank character.
    std::optional<std::size_t> first_kept;
    // " A: B " becomes " A_ B " with the first kept offset 1 and the end 5, which returns "A_ B".
    std::size_t end_kept = 0;
    for (std::size_t at = 0; at < title.size();) {
        const utf8::Step step = utf8::next(title, at);
        const bool valid = step.status == utf8::Status::Valid;
        // Every byte of a malformed sequence becomes a "_" of its own.
        const std::size_t length = valid ? step.length : 1;
        // A malformed byte is not blank, so its "_" survives at either end.
        const bool blank = valid && is_white_space(step.code_point);
        if (!blank && !first_kept)
            first_kept = out.size();
        if (!valid || is_replaced(step.code_point))
            out += '_';
        else
            out.append(title.substr(at, length));
        if (!blank)
            end_kept = out.size();
        at += length;
    }
    // The title was empty or all blank; offset 0 is a real position, hence the optional.
    if (!first_kept)
        return {};
    return out.substr(*first_kept, end_kept - *first_kept);
}

std::string extension_from_url(std::string_view url) {
    // The query goes first, so "/7.mkv?next=a/b.ts" yields "mkv" and not "ts".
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

std::string extension_of(const std::filesystem::path& path) {
    // A name that is only ".mp4" has no extension by the library's rules, and "film." gives just
    // the dot, so both return "".
    std::string extension = path.extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    return extension;
}

std::string fit_file_name_base(std::string base, std::size_t max_bytes) {
    if (base.size() <= max_bytes)
        return base;
    // base[cut] is the first byte dropped, in range because of the return above. "né" (3 bytes)
    // cut to 2 would split the "é", so it becomes "n".
    std::size_t cut = max_bytes;
    // Step back over continuation bytes so no character is split.
    while (cut > 0 && utf8::is_continuation(static_cast<unsigned char>(base[cut])))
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
