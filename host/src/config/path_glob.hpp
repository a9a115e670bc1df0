// Path globs of the file scope: "*" within one component, "**" any number of components.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::config {

class PathGlob {
public:
    explicit PathGlob(std::string pattern);

    // Matches an absolute, lexically normal path ("/a/b"), component by component.
    bool matches(std::string_view path) const;
    const std::string& text() const { return m_pattern; }

private:
    std::string m_pattern;
    std::vector<std::string> m_parts;
    bool m_absolute = false;
};

// The folders that a first component "$DATA", "$APPDATA", "$DOWNLOAD" or
// "$RESOURCE" stands for.
struct BaseDirs {
    std::filesystem::path data;
    std::filesystem::path app_data;
    std::filesystem::path download;
    std::filesystem::path resource;
    // Scope entries never reach this folder itself or above it.
    std::filesystem::path home;
};

// Whether `path` is home itself or a folder above it, links followed where
// they exist. "/" always is.
bool is_home_or_above(const std::filesystem::path& path, const std::filesystem::path& home);

// Where an absolute `path` leads with its links followed, as opening it would
// follow them: the file itself when it exists, else its deepest existing folder
// resolved with the rest as written, and a dangling link followed to where it
// points. Nothing when that cannot be told: a loop of links, a folder that
// cannot be searched, or a ".." in a part that does not exist.
std::optional<std::string> follow_links(std::string_view path);

// Replaces a leading base-directory variable and drops every later ".."
// component ("$RESOURCE/../**" becomes "<resource>/**").
std::string resolve_scope_path(std::string_view entry, const BaseDirs& dirs);

} // namespace corvane::config
