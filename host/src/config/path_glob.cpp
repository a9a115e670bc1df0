/*
 * Matches paths against globs and works out where paths lead on disk. PathGlob compares text only,
 * one component at a time, while follow_links and is_home_or_above ask the file system.
 * resolve_scope_path turns a scope entry into the text from which a PathGlob can be built. Because
 * matching never looks at links, a caller that wants them to count has to resolve the path first.
 */
#include "config/path_glob.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::config {

namespace {

// Empty parts are dropped, so "/a//b/" and "a/b" both give {a, b}. The leading slash is lost here,
// which is why PathGlob keeps m_absolute.
std::vector<std::string> split(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t pos = 0;
    while (pos <= path.size()) {
        auto end = path.find('/', pos);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > pos)
            parts.emplace_back(path.substr(pos, end - pos));
        pos = end + 1;
    }
    return parts;
}

// True when the pattern from p on uses up the path from i to its very end. Pattern {a, **, c}
// against {a, x, c}: "**" tries k = 1, where c fails on x, then k = 2, where c fits and both lists
// end.
bool match_from(const std::vector<std::string>& pattern, std::size_t p, const std::vector<std::string>& path,
                std::size_t i) {
    if (p == pattern.size())
        return i == path.size();
    if (pattern[p] == "**") {
        for (std::size_t k = i; k <= path.size(); ++k)
            if (match_from(pattern, p + 1, path, k))
                return true;
        return false;
    }
    if (i == path.size())
        return false;
    // FNM_PERIOD stays off: hidden files are ordinary entries here.
    if (fnmatch(pattern[p].c_str(), path[i].c_str(), 0) != 0)
        return false;
    return match_from(pattern, p + 1, path, i + 1);
}

// Links resolved as far as the path exists, the rest taken as written.
std::filesystem::path resolved(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::path out = std::filesystem::weakly_canonical(path, ec);
    return ec ? path.lexically_normal() : out;
}

std::filesystem::path trimmed(const std::filesystem::path& path) {
    std::filesystem::path out = path.lexically_normal();
    // "/a/b/" has an empty last part that "/a/b" lacks.
    if (!out.has_filename() && out != out.root_path())
        out = out.parent_path();
    return out;
}

// Compares whole components, so "/home/u" is above "/home/u/x" but not above "/home/user". Equal
// folders count as well.
bool is_same_or_above(const std::filesystem::path& folder, const std::filesystem::path& inner) {
    const auto outer = trimmed(folder);
    const auto within = trimmed(inner);
    return std::mismatch(outer.begin(), outer.end(), within.begin(), within.end()).first == outer.end();
}

} // namespace

// The inner loop moves components from the end of head to rest until head resolves; the outer loop
// starts over whenever a dangling link is met. With only "/d" existing, "/d/new/f" ends with head
// "/d" and rest "/new/f", and the result is the real path of "/d" plus "/new/f".
std::optional<std::string> follow_links(std::string_view given) {
    if (given.empty() || given.front() != '/')
        return std::nullopt;
    std::string path(given);
    // As many links as the kernel follows in one path.
    for (int links = 0; links <= 40; ++links) {
        std::string head = path;
        std::string rest;
        for (;;) {
            std::unique_ptr<char, decltype(&std::free)> real(::realpath(head.c_str(), nullptr), &std::free);
            if (real) {
                for (const auto& part : split(rest))
                    if (part == "..")
                        return std::nullopt;
                const std::string out = real.get();
                // rest begins with a slash, so adding it to "/" would give "//x".
                return out == "/" && !rest.empty() ? rest : out + rest;
            }
            // These two codes mean a component is missing, and a shorter head may still resolve.
            // Other errors leave the target unknown.
            if (errno != ENOENT && errno != ENOTDIR)
                return std::nullopt;
            struct stat info {};
            if (::lstat(head.c_str(), &info) == 0) {
                // There, yet not resolvable: a link to nothing, which a write would create.
                if (!S_ISLNK(info.st_mode))
                    return std::nullopt;
                char target[PATH_MAX];
                // readlink adds no terminator and cuts long targets silently, so a completely
                // filled buffer is treated as a failure.
                const ssize_t n = ::readlink(head.c_str(), target, sizeof target);
                if (n <= 0 || n == static_cast<ssize_t>(sizeof target))
                    return std::nullopt;
                std::string next(target, static_cast<std::size_t>(n));
                // A relative target counts from the folder that holds the link: "/a/l" pointing to
                // "b" becomes "/a/b".
                if (next.front() != '/')
                    next.insert(0, head.substr(0, head.rfind('/') + 1));
                path = next + rest;
                break;
            }
            if (errno != ENOENT && errno != ENOTDIR)
                return std::nullopt;
            const auto slash = head.rfind('/');
            rest.insert(0, head.substr(slash));
            // Shortening ends at "/" at the latest, which realpath can resolve.
            head = slash == 0 ? "/" : head.substr(0, slash);
        }
    }
    return std::nullopt;
}

bool is_home_or_above(const std::filesystem::path& path, const std::filesystem::path& home) {
    const std::filesystem::path folder = resolved(path);
    if (folder == folder.root_path())
        return true;
    if (home.empty())
        return false;
    // Either view is enough: the folder with its links followed, or the path as written.
    return is_same_or_above(folder, resolved(home)) || is_same_or_above(path.lexically_normal(), home);
}

// The members are initialised in declaration order, so m_parts and m_absolute read the finished
// m_pattern, not the parameter that was moved from.
PathGlob::PathGlob(std::string pattern)
    : m_pattern(std::move(pattern)), m_parts(split(m_pattern)), m_absolute(!m_pattern.empty() && m_pattern[0] == '/') {}

bool PathGlob::matches(std::string_view path) const {
    const bool absolute = !path.empty() && path[0] == '/';
    // A pattern that starts with "**" covers absolute and relative paths alike.
    if (absolute != m_absolute && !(!m_parts.empty() && m_parts.front() == "**"))
        return false;
    return match_from(m_parts, 0, split(path), 0);
}

std::string resolve_scope_path(std::string_view entry, const BaseDirs& dirs) {
    auto parts = split(entry);
    std::string out = !entry.empty() && entry[0] == '/' ? "/" : "";
    bool first = true;
    for (const auto& part : parts) {
        std::string piece = part;
        if (first) {
            first = false;
            const std::filesystem::path* base = part == "$DATA"       ? &dirs.data
                                                : part == "$APPDATA"  ? &dirs.app_data
                                                : part == "$DOWNLOAD" ? &dirs.download
                                                : part == "$RESOURCE" ? &dirs.resource
                                                                      : nullptr;
            if (base) {
                out = base->lexically_normal().string();
                while (out.size() > 1 && out.back() == '/')
                    out.pop_back();
                continue;
            }
        } else if (part == "..") {
            continue;
        }
        if (!out.empty() && out.back() != '/')
            out += '/';
        out += piece;
    }
    return out;
}

} // namespace corvane::config
