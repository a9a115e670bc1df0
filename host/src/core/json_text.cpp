#include "core/json_text.hpp"

#include <optional>

namespace corvane {

namespace {

std::optional<unsigned> hex4(std::string_view text, std::size_t at) {
    if (at + 4 > text.size())
        return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const char c = text[i];
        const unsigned digit = c >= '0' && c <= '9'   ? unsigned(c - '0')
                               : c >= 'a' && c <= 'f' ? unsigned(c - 'a' + 10)
                               : c >= 'A' && c <= 'F' ? unsigned(c - 'A' + 10)
                                                      : 16u;
        if (digit == 16)
            return std::nullopt;
        value = value << 4 | digit;
    }
    return value;
}

bool is_high(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The offset of the next `\uXXXX` escape at or after `from` that names a
// surrogate without its pair; npos when there is none. A backslash stands
// only inside strings in JSON, so escapes are found without tracking them.
std::size_t lone_surrogate(std::string_view text, std::size_t from) {
    for (auto at = text.find('\\', from); at != std::string_view::npos; at = text.find('\\', at)) {
        if (at + 1 >= text.size())
            break;
        if (text[at + 1] != 'u') {
            at += 2;
            continue;
        }
        const auto unit = hex4(text, at + 2);
        if (!unit) {
            at += 2;
            continue;
        }
        if (is_high(*unit)) {
            const auto next = at + 12 <= text.size() && text[at + 6] == '\\' && text[at + 7] == 'u' ? hex4(text, at + 8)
                                                                                                    : std::nullopt;
            if (!next || !is_low(*next))
                return at;
            at += 12;
        } else if (is_low(*unit)) {
            return at;
        } else {
            at += 6;
        }
    }
    return std::string_view::npos;
}

} // namespace

Json parse_json_text(std::string_view text) {
    auto at = lone_surrogate(text, 0);
    if (at == std::string_view::npos)
        return Json::parse(text, nullptr, false);
    // Copied only when there is something to mend; "\ufffd" is as long as
    // the escape it replaces.
    std::string mended(text);
    for (; at != std::string_view::npos; at = lone_surrogate(mended, at + 6))
        mended.replace(at, 6, "\\ufffd");
    return Json::parse(mended, nullptr, false);
}

std::string json_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

} // namespace corvane
