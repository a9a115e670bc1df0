#include "commands/download/download_record.hpp"

#include "core/handle.hpp"

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <set>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::download {

namespace {

namespace fs = std::filesystem;

// Paths are kept as their bytes: a folder's name need not be UTF-8.
constexpr char FILE_KIND = 'F';
constexpr char PART_KIND = 'P';

struct Entries {
    std::set<std::string> files;
    std::set<std::string> parts;
};

// Orders the writers of this process; the lock file orders the processes.
std::mutex& writers() {
    static std::mutex mutex;
    return mutex;
}

// The list as written; a list not yet written is empty. 0, or the error that
// kept it from being read (a writer must not save a list it read in part).
int load(const fs::path& file, Entries& entries) {
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd)
        return errno == ENOENT ? 0 : errno;
    std::string text;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    // One entry per path: its kind, then the path, ended by a NUL that no path holds.
    std::size_t begin = 0;
    for (std::size_t end; (end = text.find('\0', begin)) != std::string::npos; begin = end + 1) {
        if (end - begin < 2 || text[begin + 1] != '/')
            continue;
        std::string path = text.substr(begin + 1, end - begin - 1);
        if (text[begin] == FILE_KIND)
            entries.files.insert(std::move(path));
        else if (text[begin] == PART_KIND)
            entries.parts.insert(std::move(path));
    }
    return 0;
}

Entries loaded(const fs::path& file) {
    Entries entries;
    if (file.empty() || load(file, entries) != 0)
        return Entries{};
    return entries;
}

int write_all(int fd, const std::string& text) {
    const char* data = text.data();
    std::size_t size = text.size();
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

// Whole or not at all, and still there after a power cut: the list is what
// lets the user delete the film later.
int save(const fs::path& file, const Entries& entries) {
    std::string text;
    for (const auto& [kind, paths] : {std::pair{FILE_KIND, &entries.files}, std::pair{PART_KIND, &entries.parts}})
        for (const auto& path : *paths)
            text.append(1, kind).append(path).append(1, '\0');
    const std::string temporary = file.string() + ".tmp";
    FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd)
        return errno;
    int error = write_all(fd.get(), text);
    if (error == 0 && ::fsync(fd.get()) != 0)
        error = errno;
    if (!fd.close() && error == 0)
        error = errno;
    if (error == 0 && std::rename(temporary.c_str(), file.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        return error;
    }
    FileDescriptor folder(::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder)
        ::fsync(folder.get());
    return 0;
}

// Reads, changes and writes the list while holding both locks. 0 or the error.
template <class Change>
int rewrite(const fs::path& file, Change change) {
    if (file.empty())
        return 0;
    std::lock_guard guard(writers());
    const fs::path lock_path = fs::path(file).replace_extension(".lock");
    FileDescriptor lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock && errno == ENOENT) {
        // The first start makes the config folder, kept to the user as the database's folder is.
        std::error_code ec;
        if (fs::create_directories(file.parent_path(), ec))
            ::chmod(file.parent_path().c_str(), 0700);
        lock.reset(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    }
    if (!lock)
        return errno;
    while (::flock(lock.get(), LOCK_EX) != 0)
        if (errno != EINTR)
            return errno;
    Entries entries;
    if (const int error = load(file, entries); error != 0)
        return error;
    change(entries);
    return save(file, entries);
}

} // namespace

bool DownloadRecord::exists() const {
    struct stat info {};
    return !m_file.empty() && ::lstat(m_file.c_str(), &info) == 0;
}

int DownloadRecord::add_part(const std::string& part) const {
    return rewrite(m_file, [&](Entries& entries) { entries.parts.insert(part); });
}

int DownloadRecord::completed(const std::string& part, const std::string& file) const {
    return rewrite(m_file, [&](Entries& entries) {
        entries.parts.erase(part);
        entries.files.insert(file);
    });
}

int DownloadRecord::add_files(const std::vector<std::string>& files) const {
    return rewrite(m_file, [&](Entries& entries) { entries.files.insert(files.begin(), files.end()); });
}

int DownloadRecord::forget(const std::string& path) const {
    return rewrite(m_file, [&](Entries& entries) {
        entries.parts.erase(path);
        entries.files.erase(path);
    });
}

bool DownloadRecord::holds_file(const std::string& path) const { return loaded(m_file).files.count(path) > 0; }

std::vector<std::string> DownloadRecord::parts() const {
    const Entries entries = loaded(m_file);
    return {entries.parts.begin(), entries.parts.end()};
}

} // namespace corvane::download
