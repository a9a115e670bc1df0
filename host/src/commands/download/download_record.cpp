#include "commands/download/download_record.hpp"

#include "commands/download/download_texts.hpp"
#include "commands/download/file_naming.hpp"
#include "core/handle.hpp"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <map>
#include <mutex>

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
// A saved file's identity, "I<size> <seconds> <nanoseconds>" and then its
// path; a reader that knows only the two kinds above passes over it.
constexpr char IDENTITY_KIND = 'I';

struct Entries {
    std::map<std::string, std::optional<FileIdentity>> files;
    std::set<std::string> parts;
};

// The fields before the path of an identity entry.
bool parse_identity(std::string_view text, FileIdentity& identity) {
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    const auto field = [&](auto& value, bool last) {
        const auto result = std::from_chars(at, end, value);
        if (result.ec != std::errc() || (last ? result.ptr != end : result.ptr == end || *result.ptr != ' '))
            return false;
        at = result.ptr + (last ? 0 : 1);
        return true;
    };
    return field(identity.size, false) && field(identity.seconds, false) && field(identity.nanoseconds, true);
}

// Whether a download holds a partial file at `part` now: it keeps its file
// locked while it writes. Asked under the record's locks, so the file of a
// download that has just made it counts too.
bool held_by_a_download(const std::string& part) {
    FileDescriptor fd(::open(part.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd)
        return false;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    return ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

// Drops the entry of a partial file unless another download of the same name
// has made its own file there since: that one must stay named until it ends.
bool drop_part(Entries& entries, const std::string& part) {
    const auto entry = entries.parts.find(part);
    if (entry == entries.parts.end() || held_by_a_download(part))
        return false;
    entries.parts.erase(entry);
    return true;
}

// Orders the writers of this process; the lock file orders the processes.
std::mutex& writers() {
    static std::mutex mutex;
    return mutex;
}

// The list as written; a list not yet written is empty. 0, or the error that
// kept it from being read (a writer must not save a list it read in part).
int load(const fs::path& file, Entries& entries) {
    // Non-blocking: a pipe in the list's place must not hang the host.
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd)
        return errno == ENOENT ? 0 : errno;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return errno;
    if (S_ISDIR(info.st_mode))
        return EISDIR;
    if (!S_ISREG(info.st_mode))
        return EINVAL;
    std::string text;
    text.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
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
    std::map<std::string, FileIdentity> identities;
    std::size_t begin = 0;
    for (std::size_t end; (end = text.find('\0', begin)) != std::string::npos; begin = end + 1) {
        const std::string_view entry(text.data() + begin, end - begin);
        if (entry.size() >= 2 && entry[0] == IDENTITY_KIND) {
            const std::size_t slash = entry.find('/');
            FileIdentity identity;
            if (slash != std::string_view::npos && parse_identity(entry.substr(1, slash - 1), identity))
                identities.insert_or_assign(std::string(entry.substr(slash)), identity);
            continue;
        }
        if (entry.size() < 2 || entry[1] != '/')
            continue;
        std::string path(entry.substr(1));
        if (entry[0] == FILE_KIND)
            entries.files.try_emplace(std::move(path));
        else if (entry[0] == PART_KIND)
            entries.parts.insert(std::move(path));
    }
    for (auto& [path, identity] : identities)
        if (auto file = entries.files.find(path); file != entries.files.end())
            file->second = identity;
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

fs::path temporary_of(const fs::path& file) { return file.string() + ".tmp"; }
fs::path lock_of(const fs::path& file) { return fs::path(file).replace_extension(".lock"); }

// Removes `folder` when it is a folder of this user with nothing in it (rmdir
// itself refuses one that holds anything); whether it went.
bool empty_folder_of_ours(const fs::path& folder) {
    struct stat info {};
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           ::rmdir(folder.c_str()) == 0;
}

// Whole or not at all, and still there after a power cut: the list is what
// lets the user delete the film later.
int save(const fs::path& file, const Entries& entries) {
    std::string text;
    for (const auto& [path, identity] : entries.files) {
        text.append(1, FILE_KIND).append(path).append(1, '\0');
        if (identity)
            text.append(1, IDENTITY_KIND)
                .append(std::to_string(identity->size))
                .append(1, ' ')
                .append(std::to_string(identity->seconds))
                .append(1, ' ')
                .append(std::to_string(identity->nanoseconds))
                .append(path)
                .append(1, '\0');
    }
    for (const auto& path : entries.parts)
        text.append(1, PART_KIND).append(path).append(1, '\0');
    const fs::path temporary = temporary_of(file);
    const auto open_temporary = [&] {
        return ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    };
    FileDescriptor fd(open_temporary());
    // An earlier version let a download make a folder here; an empty one of
    // ours holds nothing, so it goes. Anything else stays for the user to see.
    if (!fd && errno == EISDIR) {
        if (!empty_folder_of_ours(temporary))
            return EISDIR;
        fd.reset(open_temporary());
    }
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

// Reads, changes and writes the list while holding both locks; a change that
// answers false leaves the file as it is. `then` runs after the write, still
// under the locks, and may change the list once more. 0 or the error.
template <class Change, class Then = bool (*)(Entries&)>
int rewrite(const fs::path& file, Change change, Then then = [](Entries&) { return false; }) {
    if (file.empty())
        return 0;
    std::lock_guard guard(writers());
    const fs::path lock_path = lock_of(file);
    FileDescriptor lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
    if (!lock && errno == ENOENT) {
        // The first start makes the config folder, kept to the user as the database's folder is.
        std::error_code ec;
        if (fs::create_directories(file.parent_path(), ec))
            ::chmod(file.parent_path().c_str(), 0700);
        lock.reset(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
    }
    if (!lock)
        return errno;
    while (::flock(lock.get(), LOCK_EX) != 0)
        if (errno != EINTR)
            return errno;
    Entries entries;
    if (const int error = load(file, entries); error != 0)
        return error;
    if (change(entries))
        if (const int error = save(file, entries); error != 0)
            return error;
    return then(entries) ? save(file, entries) : 0;
}

} // namespace

FileIdentity FileIdentity::of(const struct stat& info) {
    return FileIdentity{static_cast<std::uint64_t>(info.st_size), static_cast<std::int64_t>(info.st_mtim.tv_sec),
                        static_cast<std::int64_t>(info.st_mtim.tv_nsec)};
}

bool DownloadRecord::exists() const {
    struct stat info {};
    return !m_file.empty() && ::lstat(m_file.c_str(), &info) == 0;
}

int DownloadRecord::add_part(const std::string& part, const std::function<bool()>& make) const {
    // A host that keeps no list still makes the file.
    if (m_file.empty()) {
        if (make)
            make();
        return 0;
    }
    // Already named: a download of the same name holds it, and a failed make
    // here must not take the name from that download.
    bool added = false;
    return rewrite(
        m_file, [&](Entries& entries) { return added = entries.parts.insert(part).second; },
        [&](Entries& entries) {
            if (!make || make())
                return false;
            return added && drop_part(entries, part);
        });
}

int DownloadRecord::sweep_parts(const std::function<bool(const std::string&)>& drop) const {
    return rewrite(m_file, [&](Entries& entries) {
        bool changed = false;
        for (auto part = entries.parts.begin(); part != entries.parts.end();)
            if (drop(*part)) {
                part = entries.parts.erase(part);
                changed = true;
            } else {
                ++part;
            }
        return changed;
    });
}

int DownloadRecord::name_whole(const std::string& file, const FileIdentity& identity,
                               const std::function<int()>& rename) const {
    constexpr int NOT_RUN = -1;
    int renamed = NOT_RUN;
    rewrite(
        m_file,
        [&](Entries& entries) {
            struct stat info {};
            if (::lstat(file.c_str(), &info) == 0) {
                renamed = EEXIST;
                return false;
            }
            // An entry left there names a film that is gone.
            entries.files.insert_or_assign(file, identity);
            return true;
        },
        [&](Entries& entries) {
            if (renamed != NOT_RUN)
                return false;
            renamed = rename();
            return renamed != 0 && entries.files.erase(file) > 0;
        });
    return renamed == NOT_RUN ? rename() : renamed;
}

int DownloadRecord::completed(const std::string& part, const std::string& file,
                              const std::optional<FileIdentity>& identity) const {
    return rewrite(m_file, [&](Entries& entries) {
        drop_part(entries, part);
        entries.files.insert_or_assign(file, identity);
        return true;
    });
}

int DownloadRecord::add_files(const std::vector<std::string>& files) const {
    return rewrite(m_file, [&](Entries& entries) {
        for (const auto& file : files)
            entries.files.try_emplace(file);
        return true;
    });
}

int DownloadRecord::add_files(const std::vector<SavedFile>& files) const {
    return rewrite(m_file, [&](Entries& entries) {
        for (const auto& file : files)
            entries.files.insert_or_assign(file.path, file.identity);
        return true;
    });
}

int DownloadRecord::forget(const std::string& path) const { return forget(std::set<std::string>{path}); }

int DownloadRecord::forget(const std::set<std::string>& paths) const {
    if (paths.empty())
        return 0;
    return rewrite(m_file, [&](Entries& entries) {
        bool changed = false;
        for (const auto& path : paths)
            changed |= drop_part(entries, path) | (entries.files.erase(path) > 0);
        return changed;
    });
}

bool DownloadRecord::holds_file(const std::string& path) const { return saved_file(path).has_value(); }

std::optional<SavedFile> DownloadRecord::saved_file(const std::string& path) const {
    Entries entries = loaded(m_file);
    const auto file = entries.files.find(path);
    if (file == entries.files.end())
        return std::nullopt;
    return SavedFile{file->first, file->second};
}

std::vector<SavedFile> DownloadRecord::saved_files() const {
    const Entries entries = loaded(m_file);
    std::vector<SavedFile> files;
    for (const auto& [path, identity] : entries.files)
        files.push_back(SavedFile{path, identity});
    return files;
}

std::vector<std::string> DownloadRecord::parts() const {
    const Entries entries = loaded(m_file);
    return {entries.parts.begin(), entries.parts.end()};
}

std::string DownloadRecord::failure_text(int error) const {
    for (const fs::path& path : {m_file, lock_of(m_file), temporary_of(m_file)}) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode))
            continue;
        const char* what = S_ISDIR(info.st_mode)   ? RECORD_IS_FOLDER_SUFFIX
                           : S_ISLNK(info.st_mode) ? RECORD_IS_LINK_SUFFIX
                                                   : RECORD_IS_NOT_FILE_SUFFIX;
        return RECORD_UNUSABLE_PREFIX + path.string() + what;
    }
    return RECORD_UNUSABLE_PREFIX + m_file.string() + ": " + system_error_text(error);
}

} // namespace corvane::download
