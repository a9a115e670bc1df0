/*
 * Splits addresses into components and matches them against URL patterns. ConstructorParser cuts a
 * one-string pattern into its components, and UrlPattern::compile turns each one, by way of
 * tokenize, PatternParser and regex_of, into a regular expression anchored at both ends. For
 * special schemes the fixed texts of a pattern are encoded with the same character sets that
 * parse_url applies to addresses, so the two can be compared directly. An address that cannot be
 * parsed yields nothing, while a malformed pattern throws UrlPatternError.
 */
#include "url_pattern/url_pattern.hpp"

#include <algorithm>
#include <cctype>
#include <set>
#include <vector>

namespace corvane::url {

namespace {

// ---------------------------------------------------------------- addresses

bool is_special(std::string_view scheme) {
    // These schemes have an authority and a path of segments; parse_url keeps the remainder of any
    // other address as one opaque pathname.
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
           scheme == "file";
}

// An empty result means that the scheme has no default port, as with file.
std::string_view default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws")
        return "80";
    if (scheme == "https" || scheme == "wss")
        return "443";
    if (scheme == "ftp")
        return "21";
    return "";
}

// The unsigned parameter matters: tolower is undefined for the negative values a plain char may
// hold.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// Percent-encodes bytes outside printable ASCII and those in `extra`.
std::string percent_encode(std::string_view text, std::string_view extra) {
    static const char* HEX = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        // The percent sign is in none of the sets passed in, so existing escapes stay as they are
        // and encoding twice changes nothing: "a b%20" becomes "a%20b%20".
        if (c <= 0x20 || c >= 0x7f || extra.find(static_cast<char>(c)) != std::string_view::npos) {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

constexpr std::string_view PATH_SET = "\"#<>?`{}";
constexpr std::string_view SPECIAL_QUERY_SET = "\"#<>'";
constexpr std::string_view FRAGMENT_SET = "\"<>`";
constexpr std::string_view USERINFO_SET = "\"#<>?`{}/:;=@[\\]^|";
// The percent sign is listed, so a host name with escapes is refused, not decoded.
constexpr std::string_view FORBIDDEN_HOST = " #%/:<>?@[\\]^|";

// Expects a path that starts with a slash. "/a/./b/../c/.." keeps "a", adds and drops "b" and then
// "c", and ends as "/a/". A ".." at the root is ignored, and the escaped spellings of a dot count
// as dots.
std::string resolve_dots(std::string_view path) {
    std::vector<std::string> out;
    std::size_t pos = 1;
    bool trailing = false;
    // The comparison includes the end, so a path that ends in a slash yields a last empty segment
    // and keeps that slash: "/a/" gives "a" and "".
    while (pos <= path.size()) {
        auto end = path.find('/', pos);
        if (end == std::string_view::npos)
            end = path.size();
        std::string segment(path.substr(pos, end - pos));
        const std::string low = lower(segment);
        const bool last = end == path.size();
        if (low == ".." || low == ".%2e" || low == "%2e." || low == "%2e%2e") {
            if (!out.empty())
                out.pop_back();
            // A dot segment at the very end names a folder, so the result needs a closing slash;
            // anywhere else it leaves no trace.
            trailing = last;
        } else if (low == "." || low == "%2e") {
            trailing = last;
        } else {
            out.push_back(segment);
            trailing = false;
        }
        pos = end + 1;
    }
    std::string result;
    for (const auto& s : out)
        result += "/" + s;
    if (trailing || result.empty())
        result += "/";
    return result;
}

} // namespace

// Cuts a cleaned copy from the outside in: scheme, fragment, query, authority, and last the path.
// The hash and search parts are stored without their leading "#" and "?".
std::optional<UrlParts> parse_url(std::string_view address) {
    // Leading and trailing C0 controls and spaces are not part of an address.
    while (!address.empty() && static_cast<unsigned char>(address.front()) <= 0x20)
        address.remove_prefix(1);
    while (!address.empty() && static_cast<unsigned char>(address.back()) <= 0x20)
        address.remove_suffix(1);
    std::string input;
    // Tabs and line breaks are dropped wherever they stand, so a scheme broken by a line feed is
    // still read as one word.
    for (char c : address)
        if (c != '\t' && c != '\n' && c != '\r')
            input += c;

    // The address must be absolute: a letter first, then letters, digits, "+", "-" or "." up to
    // the colon.
    auto colon = input.find(':');
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(input[0])))
        return std::nullopt;
    for (std::size_t i = 1; i < colon; ++i) {
        const char c = input[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return std::nullopt;
    }
    UrlParts parts;
    parts.protocol = lower(input.substr(0, colon));
    std::string rest = input.substr(colon + 1);
    // For other schemes everything after the colon, "?" and "#" included, is kept unencoded as the
    // pathname. serialise_url writes it back the same way.
    if (!is_special(parts.protocol)) {
        parts.pathname = rest;
        return parts;
    }
    for (char& c : rest)
        if (c == '\\')
            c = '/';

    // The fragment is cut before the query because it may contain a "?" itself: "/a#b?c" has the
    // hash "b?c" and no query.
    auto hash_at = rest.find('#');
    if (hash_at != std::string::npos) {
        parts.hash = percent_encode(rest.substr(hash_at + 1), FRAGMENT_SET);
        rest.resize(hash_at);
    }
    auto query_at = rest.find('?');
    if (query_at != std::string::npos) {
        parts.search = percent_encode(rest.substr(query_at + 1), SPECIAL_QUERY_SET);
        rest.resize(query_at);
    }

    std::size_t start = 0;
    while (start < rest.size() && rest[start] == '/')
        ++start;
    if (parts.protocol == "file" && start < 2)
        return std::nullopt;
    auto path_at = rest.find('/', start);
    std::string authority = rest.substr(start, path_at == std::string::npos ? std::string::npos : path_at - start);
    std::string path = path_at == std::string::npos ? std::string() : rest.substr(path_at);
    if (parts.protocol == "file" && start > 2) {
        // "file:///x": the authority is empty and the path starts at the third slash.
        path = rest.substr(2);
        authority.clear();
    }

    // The last "@" ends the user information and earlier ones belong to it: "a@b:c@h" gives the
    // user name "a%40b", the password "c" and the host "h".
    auto at = authority.rfind('@');
    if (at != std::string::npos) {
        std::string userinfo = authority.substr(0, at);
        authority = authority.substr(at + 1);
        auto sep = userinfo.find(':');
        parts.username = percent_encode(userinfo.substr(0, sep), USERINFO_SET);
        if (sep != std::string::npos)
            parts.password = percent_encode(userinfo.substr(sep + 1), USERINFO_SET);
    }
    std::string host = authority;
    std::string port;
    // Colons inside the brackets belong to the address, so the port is looked for only after the
    // closing one: "[::1]:8080" gives "[::1]" and "8080".
    if (!host.empty() && host.front() == '[') {
        auto close = host.find(']');
        if (close == std::string::npos)
            return std::nullopt;
        port = host.substr(close + 1);
        host = host.substr(0, close + 1);
        if (!port.empty()) {
            if (port.front() != ':')
                return std::nullopt;
            port.erase(0, 1);
        }
    } else if (auto p = host.find(':'); p != std::string::npos) {
        port = host.substr(p + 1);
        host.resize(p);
        if (port.empty() && host.empty())
            return std::nullopt;
    }
    // Only file addresses may do without a host.
    if (host.empty() && parts.protocol != "file")
        return std::nullopt;
    // A bracketed host is left out of this test, since brackets and colons are themselves in the
    // forbidden set.
    if (!host.empty() && host.front() != '[') {
        for (char c : host)
            if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f ||
                FORBIDDEN_HOST.find(c) != std::string_view::npos)
                return std::nullopt;
    }
    parts.hostname = lower(host);
    if (!port.empty()) {
        if (!std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }))
            return std::nullopt;
        // Leading zeros go first, so "0080" becomes "80" and can be recognised as a default port;
        // "000" becomes "0".
        auto first = port.find_first_not_of('0');
        port = first == std::string::npos ? "0" : port.substr(first);
        // The length is tested first, because stoul throws on a number too long for its type.
        if (port.size() > 5 || std::stoul(port) > 65535)
            return std::nullopt;
        if (port == default_port(parts.protocol))
            port.clear();
    }
    parts.port = port;
    // The path is encoded before its dots are resolved; escapes such as "%2e" pass the encoder
    // unchanged and are still seen as dots. An empty path becomes "/".
    parts.pathname = resolve_dots(percent_encode(path.empty() ? std::string("/") : path, PATH_SET));
    return parts;
}

std::string serialise_url(const UrlParts& p) {
    std::string out = p.protocol + ":";
    if (!is_special(p.protocol))
        return out + p.pathname;
    out += "//";
    if (!p.username.empty() || !p.password.empty()) {
        out += p.username;
        if (!p.password.empty())
            out += ":" + p.password;
        out += "@";
    }
    out += p.hostname;
    if (!p.port.empty())
        out += ":" + p.port;
    out += p.pathname;
    if (!p.search.empty())
        out += "?" + p.search;
    if (!p.hash.empty())
        out += "#" + p.hash;
    return out;
}

// ---------------------------------------------------------------- patterns

namespace {

// "*" has a type apart from "+" and "?" because it can be a wildcard or a modifier, which only the
// parser can tell from its place. End closes each token list.
enum class TokenType { Open, Close, Regexp, Name, Char, EscapedChar, OtherModifier, Asterisk, End, InvalidChar };

// `index` is the offset in the input, used for error texts and for cutting out components. `value`
// holds a name without its colon, a group without its parentheses and an escaped character without
// its backslash.
struct Token {
    TokenType type;
    std::size_t index;
    std::string value;
};

enum class Policy { Strict, Lenient };

// A digit cannot come first, so in "host:8080" the colon starts no name and remains visible as the
// port separator.
bool is_name_char(unsigned char c, bool first) {
    if (c >= 0x80)
        return true; // Identifier characters outside ASCII: taken as they come.
    if (std::isalpha(c) || c == '$' || c == '_')
        return true;
    return !first && std::isdigit(c);
}

std::vector<Token> tokenize(std::string_view input, Policy policy) {
    std::vector<Token> tokens;
    // In lenient mode one token stands for the offending character; the caller then steps over
    // that character and scans on.
    auto error = [&](std::size_t at, std::size_t next, const std::string& reason) {
        if (policy == Policy::Strict)
            throw UrlPatternError(reason);
        tokens.push_back({TokenType::InvalidChar, at, std::string(input.substr(at, next - at))});
    };
    std::size_t i = 0;
    while (i < input.size()) {
        const char c = input[i];
        switch (c) {
        case '*':
            tokens.push_back({TokenType::Asterisk, i, "*"});
            ++i;
            continue;
        case '+':
        case '?':
            tokens.push_back({TokenType::OtherModifier, i, std::string(1, c)});
            ++i;
            continue;
        case '\\':
            if (i + 1 == input.size()) {
                error(i, i + 1, "trailing backslash");
                ++i;
                continue;
            }
            // An escaped character is always literal, whatever it would mean unescaped.
            tokens.push_back({TokenType::EscapedChar, i, std::string(1, input[i + 1])});
            i += 2;
            continue;
        case '{':
            tokens.push_back({TokenType::Open, i, "{"});
            ++i;
            continue;
        case '}':
            tokens.push_back({TokenType::Close, i, "}"});
            ++i;
            continue;
        case ':': {
            std::size_t pos = i + 1;
            while (pos < input.size() && is_name_char(static_cast<unsigned char>(input[pos]), pos == i + 1))
                ++pos;
            if (pos == i + 1) {
                error(i, i + 1, "missing parameter name");
                ++i;
                continue;
            }
            tokens.push_back({TokenType::Name, i, std::string(input.substr(i + 1, pos - i - 1))});
            i = pos;
            continue;
        }
        case '(': {
            // Counts the open parentheses, the first included, so the scan ends at the matching
            // one: "(a(?:b|c))" gives the text "a(?:b|c)".
            int depth = 1;
            std::size_t pos = i + 1;
            const std::size_t start = pos;
            std::string failure;
            while (pos < input.size()) {
                const unsigned char r = static_cast<unsigned char>(input[pos]);
                if (r >= 0x80) {
                    failure = "non-ASCII character in a regular expression";
                    break;
                }
                // regex_of puts the text between parentheses of its own, where a leading "?" would
                // change the kind of the group.
                if (pos == start && r == '?') {
                    failure = "regular expression starts with ?";
                    break;
                }
                // Both characters are skipped together, so an escaped parenthesis neither opens
                // nor closes a group.
                if (r == '\\') {
                    if (pos + 1 == input.size()) {
                        failure = "trailing backslash in a regular expression";
                        break;
                    }
                    if (static_cast<unsigned char>(input[pos + 1]) >= 0x80) {
                        failure = "non-ASCII character in a regular expression";
                        break;
                    }
                    pos += 2;
                    continue;
                }
                if (r == ')') {
                    if (--depth == 0) {
                        ++pos;
                        break;
                    }
                } else if (r == '(') {
                    ++depth;
                    // Nested groups have to begin with "(?", so the only plain capturing group is
                    // the one regex_of adds.
                    if (pos + 1 == input.size() || input[pos + 1] != '?') {
                        failure = "capturing group in a regular expression";
                        break;
                    }
                }
                ++pos;
            }
            if (failure.empty() && depth != 0)
                failure = "unbalanced regular expression";
            // pos stands just behind the closing parenthesis here, so a length of zero means "()".
            if (failure.empty() && pos - start - 1 == 0)
                failure = "empty regular expression";
            if (!failure.empty()) {
                // Only the opening parenthesis is given up; the text after it is scanned again as
                // ordinary input.
                error(i, i + 1, failure);
                ++i;
                continue;
            }
            tokens.push_back({TokenType::Regexp, i, std::string(input.substr(start, pos - start - 1))});
            i = pos;
            continue;
        }
        default:
            tokens.push_back({TokenType::Char, i, std::string(1, c)});
            ++i;
        }
    }
    // Its index is the input's length, so the text of a last component can be cut up to it.
    tokens.push_back({TokenType::End, input.size(), ""});
    return tokens;
}

// Makes literal text match itself: "a.b" becomes "a\.b". It also serves for the delimiter inside a
// bracket expression.
std::string escape_regexp(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (std::string_view(".+*?^${}()[]|/\\").find(c) != std::string_view::npos)
            out += '\\';
        out += c;
    }
    return out;
}

using Encoder = std::string (*)(std::string_view);

// `delimiter` is where a segment wildcard stops. `prefix` is the character that, right before a
// group, belongs to that group and is repeated or left out with it.
struct Options {
    std::string delimiter;
    std::string prefix;
};

enum class PartType { Fixed, Regexp, SegmentWildcard, FullWildcard };
enum class Modifier { None, Optional, ZeroOrMore, OneOrMore };

// `value` holds the encoded text of a Fixed part and the expression of a Regexp part; it is empty
// for both wildcards, whose expressions regex_of supplies. Prefix and suffix are encoded literals
// around the group.
struct Part {
    PartType type;
    std::string value;
    Modifier modifier = Modifier::None;
    std::string name;
    std::string prefix;
    std::string suffix;
};

const char* modifier_text(Modifier m) {
    switch (m) {
    case Modifier::Optional:
        return "?";
    case Modifier::ZeroOrMore:
        return "*";
    case Modifier::OneOrMore:
        return "+";
    default:
        return "";
    }
}

// Matches one or more characters up to the delimiter, as few as possible: with "/" it is
// "[^\/]+?".
std::string segment_wildcard(const Options& options) {
    // JavaScript's "[^]" (any character) has no std::regex spelling.
    if (options.delimiter.empty())
        return "[\\s\\S]+?";
    return "[^" + escape_regexp(options.delimiter) + "]+?";
}

// Turns the tokens of one component into parts. Literal characters gather in m_pending until a
// group or the end flushes them, so a run of them becomes a single Fixed part.
class PatternParser {
public:
    // The options are kept by reference and must outlive the parser. Malformed input already
    // throws here, from tokenize.
    PatternParser(std::string_view input, const Options& options, Encoder encode)
        : m_tokens(tokenize(input, Policy::Strict)), m_options(options), m_encode(encode),
          m_segment(segment_wildcard(options)) {}

    // With the prefix "/", "/books/:id?" becomes a fixed "/books" and an optional segment "id"
    // that owns the second slash. The result "^\/books(?:\/([^\/]+?))?$" matches "/books" and
    // "/books/7". The parts are moved out at the end, so call this once.
    std::vector<Part> parse() {
        while (m_index < m_tokens.size()) {
            const Token* char_token = take(TokenType::Char);
            const Token* name_token = take(TokenType::Name);
            const Token* wild = take_regexp_or_wildcard(name_token);
            if (name_token || wild) {
                std::string prefix = char_token ? char_token->value : "";
                // A character that is not the prefix is ordinary text before the group and joins
                // the pending literal, so a modifier will not affect it.
                if (!prefix.empty() && prefix != m_options.prefix) {
                    m_pending += prefix;
                    prefix.clear();
                }
                flush_pending();
                const Token* modifier = take_modifier();
                add_part(prefix, name_token, wild, "", modifier);
                continue;
            }
            // Escaped characters are tried only after the group forms, so an escaped slash never
            // becomes a group's prefix.
            const Token* fixed = char_token ? char_token : take(TokenType::EscapedChar);
            if (fixed) {
                m_pending += fixed->value;
                continue;
            }
            // Braces hold text, at most one group, and text again, and they cannot be nested. All
            // of it shares the modifier after the closing brace.
            if (take(TokenType::Open)) {
                std::string prefix = take_text();
                const Token* inner_name = take(TokenType::Name);
                const Token* inner_wild = take_regexp_or_wildcard(inner_name);
                std::string suffix = take_text();
                require(TokenType::Close);
                const Token* modifier = take_modifier();
                add_part(prefix, inner_name, inner_wild, suffix, modifier);
                continue;
            }
            flush_pending();
            // Nothing else may stand here; a stray "}" or a modifier with nothing before it
            // throws. Taking the End token also ends the loop.
            require(TokenType::End);
        }
        return std::move(m_parts);
    }

    const std::string& segment() const { return m_segment; }

private:
    // The returned pointers stay valid because m_tokens is not changed after construction.
    const Token* take(TokenType type) {
        if (m_index < m_tokens.size() && m_tokens[m_index].type == type)
            return &m_tokens[m_index++];
        return nullptr;
    }
    // After a name, "*" is left for take_modifier: ":id*" is a repeated parameter, while a "*" on
    // its own is a wildcard.
    const Token* take_regexp_or_wildcard(const Token* name_token) {
        const Token* t = take(TokenType::Regexp);
        if (!t && !name_token)
            t = take(TokenType::Asterisk);
        return t;
    }
    const Token* take_modifier() {
        const Token* t = take(TokenType::OtherModifier);
        return t ? t : take(TokenType::Asterisk);
    }
    std::string take_text() {
        std::string out;
        for (;;) {
            const Token* t = take(TokenType::Char);
            if (!t)
                t = take(TokenType::EscapedChar);
            if (!t)
                return out;
            out += t->value;
        }
    }
    void require(TokenType type) {
        if (!take(type))
            throw UrlPatternError("unexpected character at " + std::to_string(m_tokens[m_index].index));
    }
    // Encodes the run as a whole, because some encoders judge the complete text: encode_port has
    // to see all the digits to test the range.
    void flush_pending() {
        if (m_pending.empty())
            return;
        m_parts.push_back({PartType::Fixed, m_encode(m_pending), Modifier::None, "", "", ""});
        m_pending.clear();
    }
    void add_part(const std::string& prefix, const Token* name_token, const Token* wild, const std::string& suffix,
                  const Token* modifier_token) {
        Modifier modifier = Modifier::None;
        if (modifier_token)
            modifier = modifier_token->value == "?"   ? Modifier::Optional
                       : modifier_token->value == "*" ? Modifier::ZeroOrMore
                                                      : Modifier::OneOrMore;
        // Braces around plain text without a modifier mean nothing, so "a{b}c" stays one literal
        // "abc". The suffix is empty in this case, as the first take_text has consumed all the
        // text.
        if (!name_token && !wild && modifier == Modifier::None) {
            m_pending += prefix;
            return;
        }
        flush_pending();
        if (!name_token && !wild) {
            if (prefix.empty())
                return;
            m_parts.push_back({PartType::Fixed, m_encode(prefix), modifier, "", "", ""});
            return;
        }
        std::string regexp;
        if (!wild)
            regexp = m_segment;
        else if (wild->type == TokenType::Asterisk)
            regexp = ".*";
        else
            regexp = wild->value;
        PartType type = PartType::Regexp;
        // An expression written out by hand that equals a wildcard's is treated as that wildcard,
        // so "(.*)" and "*" give the same part type.
        if (regexp == m_segment) {
            type = PartType::SegmentWildcard;
            regexp.clear();
        } else if (regexp == ".*") {
            type = PartType::FullWildcard;
            regexp.clear();
        }
        // Unnamed groups are numbered from 0, and named ones do not use up a number. A name used
        // twice, as in ":a/:a", throws.
        std::string name = name_token ? name_token->value : std::to_string(m_next_number++);
        if (!m_names.insert(name).second)
            throw UrlPatternError("duplicate group name " + name);
        m_parts.push_back({type, regexp, modifier, name, m_encode(prefix), m_encode(suffix)});
    }

    std::vector<Token> m_tokens;
    const Options& m_options;
    Encoder m_encode;
    std::string m_segment;
    std::size_t m_index = 0;
    std::string m_pending;
    std::vector<Part> m_parts;
    std::set<std::string> m_names;
    int m_next_number = 0;
};

// Joins the parts into one expression that has to cover the whole component. Each group part has
// one capturing group around its value, without its prefix and suffix.
std::string regex_of(const std::vector<Part>& parts, const std::string& segment) {
    std::string out = "^";
    for (const auto& part : parts) {
        const std::string mod = modifier_text(part.modifier);
        if (part.type == PartType::Fixed) {
            if (part.modifier == Modifier::None)
                out += escape_regexp(part.value);
            else
                out += "(?:" + escape_regexp(part.value) + ")" + mod;
            continue;
        }
        std::string value = part.type == PartType::SegmentWildcard ? segment
                            : part.type == PartType::FullWildcard  ? ".*"
                                                                   : part.value;
        const bool repeat = part.modifier == Modifier::ZeroOrMore || part.modifier == Modifier::OneOrMore;
        if (part.prefix.empty() && part.suffix.empty()) {
            // For a repeated group the modifier goes inside the capture, so the capture spans all
            // repetitions and not just the last one.
            out += repeat ? "((?:" + value + ")" + mod + ")" : "(" + value + ")" + mod;
            continue;
        }
        const std::string prefix = escape_regexp(part.prefix);
        const std::string suffix = escape_regexp(part.suffix);
        if (!repeat) {
            out += "(?:" + prefix + "(" + value + ")" + suffix + ")" + mod;
            continue;
        }
        // Between two repetitions the suffix and the prefix must both appear. "/:p+" becomes
        // "(?:\/((?:[^\/]+?)(?:\/(?:[^\/]+?))*))", which matches "/a/b" and captures "a/b".
        out += "(?:" + prefix + "((?:" + value + ")(?:" + suffix + prefix + "(?:" + value + "))*)" + suffix + ")";
        // One repetition is built in above, so zero of them needs the whole group to be optional.
        if (part.modifier == Modifier::ZeroOrMore)
            out += "?";
    }
    return out + "$";
}

// Fixed texts are canonicalised as the address parser would write them.
std::string encode_protocol(std::string_view text) {
    for (char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            throw UrlPatternError("invalid protocol " + std::string(text));
    return lower(text);
}
std::string encode_userinfo(std::string_view text) { return percent_encode(text, USERINFO_SET); }
std::string encode_hostname(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) <= 0x20 || FORBIDDEN_HOST.find(c) != std::string_view::npos)
            throw UrlPatternError("invalid hostname " + std::string(text));
    return lower(text);
}
// Admits hexadecimal digits, colons and brackets only.
std::string encode_ipv6(std::string_view text) {
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c)) && c != '[' && c != ']' && c != ':')
            throw UrlPatternError("invalid IPv6 hostname " + std::string(text));
    return lower(text);
}
// An empty text is allowed. The length test comes first, so stoul never gets a number it cannot
// hold.
std::string encode_port(std::string_view text) {
    if (!std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }) ||
        (!text.empty() && (text.size() > 5 || std::stoul(std::string(text)) > 65535)))
        throw UrlPatternError("invalid port " + std::string(text));
    return std::string(text);
}
std::string encode_pathname(std::string_view text) { return percent_encode(text, PATH_SET); }
std::string encode_opaque(std::string_view text) { return percent_encode(text, ""); }
std::string encode_search(std::string_view text) { return percent_encode(text, SPECIAL_QUERY_SET); }
std::string encode_hash(std::string_view text) { return percent_encode(text, FRAGMENT_SET); }

struct Compiled {
    std::string pattern;
    std::regex regex;
};

// Runs the whole chain for one component: tokens, parts, expression text, compiled expression. The
// original text is kept beside the result.
Compiled compile_component(std::string_view input, const Options& options, Encoder encode) {
    PatternParser parser(input, options, encode);
    auto parts = parser.parse();
    std::string text = regex_of(parts, parser.segment());
    // A group's own expression is first checked by std::regex; its error is turned into a
    // UrlPatternError, so callers deal with one type.
    try {
        // The polynomial matcher keeps its stack flat however long the
        // address is; the default one recurses once per character.
        return {std::string(input), std::regex(text, std::regex::ECMAScript | std::regex_constants::__polynomial)};
    } catch (const std::regex_error& e) {
        throw UrlPatternError(std::string("invalid regular expression: ") + e.what());
    }
}

// Asks whether the protocol pattern can match a special scheme at all, so "http{s}?" and "*" count
// as special too.
bool matches_special_scheme(const std::regex& protocol) {
    for (const char* scheme : {"ftp", "file", "http", "https", "ws", "wss"})
        if (std::regex_match(scheme, protocol))
            return true;
    return false;
}

// The constructor-string state machine of the standard.
class ConstructorParser {
public:
    // `input` is kept as a view and must outlive the parser. Lenient tokens are needed because
    // separators such as ":" are not valid inside a single component.
    explicit ConstructorParser(std::string_view input) : m_input(input), m_tokens(tokenize(input, Policy::Lenient)) {}

    UrlPatternInit parse() {
        while (m_index < m_tokens.size()) {
            m_increment = 1;
            if (m_tokens[m_index].type == TokenType::End) {
                // The string ended without a protocol separator, so it is read again from the
                // start as a hash, a search or a pathname.
                if (m_state == State::Init) {
                    rewind();
                    if (is_char(0, '#'))
                        change_state(State::Hash, 1);
                    else if (is_search_prefix())
                        change_state(State::Search, 1);
                    else
                        change_state(State::Pathname, 0);
                    m_index += m_increment;
                    continue;
                }
                if (m_state == State::Authority) {
                    rewind();
                    m_state = State::Hostname;
                    m_index += m_increment;
                    continue;
                }
                change_state(State::Done, 0);
                break;
            }
            if (m_tokens[m_index].type == TokenType::Open) {
                ++m_group_depth;
                m_index += m_increment;
                continue;
            }
            // Separators inside braces belong to the group and do not end a component; only the
            // closing brace gets through to step.
            if (m_group_depth > 0) {
                if (m_tokens[m_index].type == TokenType::Close) {
                    --m_group_depth;
                } else {
                    m_index += m_increment;
                    continue;
                }
            }
            step();
            m_index += m_increment;
        }
        // A host without a port means the default port, stored as empty. Left unset, compile would
        // turn it into "*" and accept every port.
        if (m_result.components[UrlPattern::HOSTNAME] && !m_result.components[UrlPattern::PORT])
            m_result.components[UrlPattern::PORT] = "";
        return m_result;
    }

private:
    enum class State { Init, Protocol, Authority, Username, Password, Hostname, Port, Pathname, Search, Hash, Done };

    // The states that own no component give -1, so change_state leaves them out before it uses the
    // result as an index.
    static int slot(State s) {
        switch (s) {
        case State::Protocol:
            return UrlPattern::PROTOCOL;
        case State::Username:
            return UrlPattern::USERNAME;
        case State::Password:
            return UrlPattern::PASSWORD;
        case State::Hostname:
            return UrlPattern::HOSTNAME;
        case State::Port:
            return UrlPattern::PORT;
        case State::Pathname:
            return UrlPattern::PATHNAME;
        case State::Search:
            return UrlPattern::SEARCH;
        case State::Hash:
            return UrlPattern::HASH;
        default:
            return -1;
        }
    }

    // Looks at one token and acts only where it ends or decides the current state; other tokens
    // just stay part of the component.
    void step() {
        switch (m_state) {
        case State::Init:
            if (is_char(0, ':')) {
                rewind();
                m_state = State::Protocol;
            }
            break;
        case State::Protocol:
            if (is_char(0, ':')) {
                // Must run before change_state, which moves the component start that the
                // protocol's text is cut from.
                compute_special_scheme();
                State next = State::Pathname;
                std::size_t skip = 1;
                if (is_char(1, '/') && is_char(2, '/')) {
                    next = State::Authority;
                    skip = 3;
                } else if (m_special) {
                    next = State::Authority;
                }
                change_state(next, skip);
            }
            break;
        case State::Authority:
            // Authority only looks ahead: an "@" means the text starts with a user name, any other
            // end means it is the host. Either way it is read again from its start.
            if (is_char(0, '@')) {
                rewind();
                m_state = State::Username;
            } else if (is_char(0, '/') || is_search_prefix() || is_char(0, '#')) {
                rewind();
                m_state = State::Hostname;
            }
            break;
        case State::Username:
            if (is_char(0, ':'))
                change_state(State::Password, 1);
            else if (is_char(0, '@'))
                change_state(State::Hostname, 1);
            break;
        case State::Password:
            if (is_char(0, '@'))
                change_state(State::Hostname, 1);
            break;
        case State::Hostname:
            // Brackets are counted so that the colons of an IPv6 address are not taken for the
            // port separator. The slash is passed on with a skip of 0 because it is part of the
            // pathname; "?", "#" and ":" are skipped.
            if (is_char(0, '['))
                ++m_ipv6_depth;
            else if (is_char(0, ']'))
                --m_ipv6_depth;
            else if (is_char(0, ':') && m_ipv6_depth == 0)
                change_state(State::Port, 1);
            else if (is_char(0, '/'))
                change_state(State::Pathname, 0);
            else if (is_search_prefix())
                change_state(State::Search, 1);
            else if (is_char(0, '#'))
                change_state(State::Hash, 1);
            break;
        case State::Port:
            if (is_char(0, '/'))
                change_state(State::Pathname, 0);
            else if (is_search_prefix())
                change_state(State::Search, 1);
            else if (is_char(0, '#'))
                change_state(State::Hash, 1);
            break;
        case State::Pathname:
            if (is_search_prefix())
                change_state(State::Search, 1);
            else if (is_char(0, '#'))
                change_state(State::Hash, 1);
            break;
        case State::Search:
            if (is_char(0, '#'))
                change_state(State::Hash, 1);
            break;
        default:
            break;
        }
    }

    // Looking past the end gives the End token, whose empty value equals no character.
    const Token& safe_token(std::size_t index) const {
        return index < m_tokens.size() ? m_tokens[index] : m_tokens.back();
    }

    bool is_char(std::size_t offset, char c) const {
        const Token& t = safe_token(m_index + offset);
        if (t.value != std::string(1, c))
            return false;
        // The type is tested as well, because a name or a group can have the same value: "(:)" is
        // a Regexp token with the value ":".
        return t.type == TokenType::Char || t.type == TokenType::EscapedChar || t.type == TokenType::InvalidChar;
    }

    // Decides what a "?" means from the token before it: after a name, a group, a closing brace or
    // "*" it is a modifier, as in ":id?", otherwise it starts the search, as in "/a?x". An escaped
    // one always starts the search.
    bool is_search_prefix() const {
        if (is_char(0, '?'))
            return true;
        if (m_tokens[m_index].value != "?")
            return false;
        if (m_index == 0)
            return true;
        const auto type = m_tokens[m_index - 1].type;
        return !(type == TokenType::Name || type == TokenType::Regexp || type == TokenType::Close ||
                 type == TokenType::Asterisk);
    }

    // Cuts the raw text, with its braces and escapes, since compile splits it into tokens again.
    std::string component_text() const {
        const std::size_t start = safe_token(m_component_start).index;
        const std::size_t end = m_tokens[m_index].index;
        return std::string(m_input.substr(start, end - start));
    }

    void rewind() {
        m_index = m_component_start;
        m_increment = 0;
    }

    bool has(int index) const { return m_result.components[static_cast<std::size_t>(index)].has_value(); }

    // Closes the current state: stores its text, fills in the components that were jumped over,
    // and starts the next one `skip` tokens further on.
    void change_state(State next, std::size_t skip) {
        if (m_state != State::Init && m_state != State::Authority && m_state != State::Done)
            m_result.components[static_cast<std::size_t>(slot(m_state))] = component_text();
        if (m_state != State::Init && next != State::Done) {
            const auto s = m_state;
            const bool before_host =
                s == State::Protocol || s == State::Authority || s == State::Username || s == State::Password;
            if (before_host &&
                (next == State::Port || next == State::Pathname || next == State::Search || next == State::Hash) &&
                !has(UrlPattern::HOSTNAME))
                m_result.components[UrlPattern::HOSTNAME] = "";
            const bool before_path = before_host || s == State::Hostname || s == State::Port;
            if (before_path && (next == State::Search || next == State::Hash) && !has(UrlPattern::PATHNAME))
                m_result.components[UrlPattern::PATHNAME] = m_special ? "/" : "";
            if ((before_path || s == State::Pathname) && next == State::Hash && !has(UrlPattern::SEARCH))
                m_result.components[UrlPattern::SEARCH] = "";
        }
        m_state = next;
        m_index += skip;
        m_component_start = m_index;
        m_increment = 0;
    }

    // The protocol can itself be a pattern, so it is compiled and tried against the special
    // schemes; an invalid one throws here.
    void compute_special_scheme() {
        auto compiled = compile_component(component_text(), Options{}, encode_protocol);
        m_special = matches_special_scheme(compiled.regex);
    }

    std::string_view m_input;
    std::vector<Token> m_tokens;
    UrlPatternInit m_result;
    State m_state = State::Init;
    std::size_t m_index = 0;
    std::size_t m_increment = 1;
    // Token index at which the current component's text begins; rewind returns to it.
    std::size_t m_component_start = 0;
    int m_group_depth = 0;
    // Above zero while inside brackets in the host.
    int m_ipv6_depth = 0;
    bool m_special = false;
};

// The bracket may be bare, the first character of a brace group, or escaped.
bool is_ipv6_pattern(std::string_view text) {
    return text.rfind("[", 0) == 0 || text.rfind("{[", 0) == 0 || text.rfind("\\[", 0) == 0;
}

} // namespace

UrlPatternInit UrlPattern::parse_constructor_string(std::string_view text) {
    auto init = ConstructorParser(text).parse();
    // A string such as "/x" is cut into a pathname and then refused here.
    if (!init.components[PROTOCOL])
        throw UrlPatternError("a pattern needs a protocol");
    return init;
}

UrlPattern UrlPattern::compile(const UrlPatternInit& init) {
    std::array<std::string, 8> text;
    // A component that was not given matches anything.
    for (std::size_t i = 0; i < 8; ++i)
        text[i] = init.components[i].value_or("*");
    // Follows parse_url, which stores a default port as empty: the protocol "https" with the port
    // "443" would otherwise never match. Only a protocol written out literally qualifies, not one
    // like "http{s}?".
    if (is_special(text[PROTOCOL]) && text[PORT] == default_port(text[PROTOCOL]))
        text[PORT].clear();

    UrlPattern pattern;
    const Options plain;
    auto put = [&](std::size_t index, const Compiled& compiled) {
        pattern.m_patterns[index] = compiled.pattern;
        pattern.m_regex[index] = compiled.regex;
    };
    // Compiled first, because it decides below how the pathname is split.
    auto protocol = compile_component(text[PROTOCOL], plain, encode_protocol);
    const bool special = matches_special_scheme(protocol.regex);
    put(PROTOCOL, protocol);
    put(USERNAME, compile_component(text[USERNAME], plain, encode_userinfo));
    put(PASSWORD, compile_component(text[PASSWORD], plain, encode_userinfo));
    // An IPv6 pattern has an encoder of its own, since encode_hostname refuses colons and
    // brackets. For ordinary hosts the "." delimiter keeps ":sub" in ":sub.a.com" within one
    // label.
    if (is_ipv6_pattern(text[HOSTNAME]))
        put(HOSTNAME, compile_component(text[HOSTNAME], plain, encode_ipv6));
    else
        put(HOSTNAME, compile_component(text[HOSTNAME], Options{".", ""}, encode_hostname));
    put(PORT, compile_component(text[PORT], plain, encode_port));
    // With "/" as delimiter and prefix, ":id" stays inside one segment and takes the slash before
    // it along. An opaque path has no segments, so a name there can match the whole text.
    if (special)
        put(PATHNAME, compile_component(text[PATHNAME], Options{"/", "/"}, encode_pathname));
    else
        put(PATHNAME, compile_component(text[PATHNAME], plain, encode_opaque));
    put(SEARCH, compile_component(text[SEARCH], plain, encode_search));
    put(HASH, compile_component(text[HASH], plain, encode_hash));
    return pattern;
}

bool UrlPattern::test(const UrlParts& url) const {
    // The order has to agree with the component indices under which compile stored the
    // expressions.
    const std::array<const std::string*, 8> values{&url.protocol, &url.username, &url.password, &url.hostname,
                                                   &url.port,     &url.pathname, &url.search,   &url.hash};
    for (std::size_t i = 0; i < 8; ++i)
        if (!std::regex_match(*values[i], m_regex[i]))
            return false;
    return true;
}

// An address that cannot be parsed matches no pattern, not even one made of "*" throughout.
bool UrlPattern::test(std::string_view address) const {
    auto parts = parse_url(address);
    return parts && test(*parts);
}

} // namespace corvane::url
