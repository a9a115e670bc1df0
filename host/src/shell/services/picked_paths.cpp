/*
 * Keeps two sets of picked paths in memory, mirrored to a JSON file. Until load has named that
 * file, new picks stay in memory only; load also replaces whatever was picked before it, so it
 * belongs ahead of the first admit call. One mutex covers the sets and the saving.
 */
#include "shell/services/picked_paths.hpp"

#include "config/path_glob.hpp"
#include "core/handle.hpp"
#include "core/json.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <unistd.h>

namespace corvane::shell {

using config::follow_links;

namespace {

// Only absolute paths count; a dialog never answers anything else.
bool usable(std::string_view path) { return !path.empty() && path.front() == '/'; }

} // namespace

void PickedPaths::load(const std::filesystem::path& file) {
    std::lock_guard lock(m_mutex);
    // Set before reading, so that later picks are saved there even when the file is missing or
    // malformed.
    m_file = file;
    m_files.clear();
    m_folders.clear();
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // With exceptions off, malformed text gives a discarded value, which fails the object test
    // below.
    const Json saved = Json::parse(text, nullptr, false);
    if (!saved.is_object())
        return;
    for (const auto& [key, target] : {std::pair{"files", &m_files}, std::pair{"folders", &m_folders}}) {
        if (!saved.contains(key) || !saved[key].is_array())
            continue;
        // A bad entry is skipped on its own; the rest of the list still loads.
        for (const auto& entry : saved[key])
            if (entry.is_string() && usable(entry.get<std::string>()))
                target->insert(entry.get<std::string>());
    }
}

void PickedPaths::admit_file(const std::string& path) {
    if (!usable(path))
        return;
    std::lock_guard lock(m_mutex);
    // Insertion reports false for a path already held, so repeated picks cause no write.
    if (m_files.insert(path).second)
        save_locked();
}

void PickedPaths::admit_folder(const std::string& path) {
    if (!usable(path))
        return;
    std::lock_guard lock(m_mutex);
    if (m_folders.insert(path).second)
        save_locked();
}

bool PickedPaths::admits(std::string_view path) const {
    std::lock_guard lock(m_mutex);
    // The character after the prefix must be a slash: "/media/tv" takes in "/media/tv/a.ts" but
    // not "/media/tvshows", where an "s" follows. The root folder already ends in one.
    const auto inside = [path](std::string_view folder) {
        return path == folder || (path.size() > folder.size() && path.substr(0, folder.size()) == folder &&
                                  (folder.back() == '/' || path[folder.size()] == '/'));
    };
    if (m_files.find(path) != m_files.end() || std::any_of(m_folders.begin(), m_folders.end(), inside))
        return true;
    // A pick reached through a link also admits the place it leads to.
    for (const auto& file : m_files)
        if (follow_links(file) == path)
            return true;
    for (const auto& folder : m_folders)
        if (auto real = follow_links(folder); real && inside(*real))
            return true;
    return false;
}

// Written whole to a private temporary file, then renamed over the old one.
// A failure to keep the picks only means they last for this run.
void PickedPaths::save_locked() const {
    // Callers hold m_mutex, which is not recursive, so it must not be locked again here.
    if (m_file.empty())
        return;
    const std::string text = Json{{"files", m_files}, {"folders", m_folders}}.dump();
    const std::string temporary = m_file.string() + ".tmp";
    FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd)
        return;
    // A short write counts as failure, which leaves the old file in place and removes the
    // temporary one.
    const bool written = ::write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
    fd.reset();
    if (!written || std::rename(temporary.c_str(), m_file.c_str()) != 0)
        std::remove(temporary.c_str());
}

PickedPaths& picked_paths() {
    static PickedPaths paths;
    return paths;
}

} // namespace corvane::shell
