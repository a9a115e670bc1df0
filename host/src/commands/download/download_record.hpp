// The host's own list of the files it made for downloads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct stat;

namespace corvane::download {

// Kept in the config folder, beside the database: the page reaches neither
// through its file scope, and its SQL cannot reach this file at all.
inline constexpr const char* DOWNLOAD_RECORD_FILE = "download-files";

// What tells the film the host wrote from another file put at its path later:
// its size and the time of its last write. A move keeps both, even to another
// disk, where device and inode change.
struct FileIdentity {
    std::uint64_t size = 0;
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;

    static FileIdentity of(const struct stat& info);
    bool operator==(const FileIdentity&) const = default;
};

// A whole file the host saved; entries written before identities were kept have none.
struct SavedFile {
    std::string path;
    std::optional<FileIdentity> identity;
};

// Which partial files a download of this host created and still owns, and
// which whole files it saved. The downloads table says the same, but the page
// writes that table itself, so only this list decides what the host may delete
// or open, and what it cleans at start. A partial file enters the list just
// before the host makes it, so a kill at any point leaves none the list misses.
//
// The list is a private file written whole to a temporary file, synced and
// renamed over the old one; a lock file beside it orders the writes of
// several threads and of a second instance of the program.
class DownloadRecord {
public:
    // Keeps nothing: no file is a download.
    DownloadRecord() = default;
    explicit DownloadRecord(std::filesystem::path file) : m_file(std::move(file)) {}

    // Whether the list has been written at all (it is, at the first start of
    // a host that keeps it).
    bool exists() const;

    // A partial file about to be made: `make` makes it once the list names it,
    // under the list's locks, so no cleaning of another instance comes between;
    // when it answers false the list forgets the file again. 0, or the error
    // that kept the file from the list (`make` has not run then).
    int add_part(const std::string& part, const std::function<bool()>& make = {}) const;
    // Drops the partial files for which `drop` answers true, looking at each
    // under the list's locks and writing the list once. 0 or the error.
    int sweep_parts(const std::function<bool(const std::string&)>& drop) const;
    // The partial file becomes the whole file `file`: the list names it, with
    // the identity a rename keeps, before `rename` gives the partial file that
    // name, both under the list's locks, so a program ended between the two
    // leaves a film the list holds whole (the start then gives it its name).
    // A file at `file` already (EEXIST) or a failed `rename` leaves the list
    // as it was. The error of the rename, else 0; a list that cannot be
    // written is passed over and the rename still runs.
    int name_whole(const std::string& file, const FileIdentity& identity, const std::function<int()>& rename) const;
    // The partial file became the whole file `file`.
    int completed(const std::string& part, const std::string& file, const std::optional<FileIdentity>& identity) const;
    // Whole files saved earlier (also makes an empty list). 0 or the error.
    int add_files(const std::vector<std::string>& files) const;
    int add_files(const std::vector<SavedFile>& files) const;
    // Files (partial or whole) that are gone, in one write.
    int forget(const std::string& path) const;
    int forget(const std::set<std::string>& paths) const;

    bool holds_file(const std::string& path) const;
    // The saved file at `path` as recorded, if the list holds one there.
    std::optional<SavedFile> saved_file(const std::string& path) const;
    // Every saved file as recorded, read in one go.
    std::vector<SavedFile> saved_files() const;
    std::vector<std::string> parts() const;

    // What the user is told when a change of the list failed with `error`:
    // which of the list's files is in the way, and how.
    std::string failure_text(int error) const;

private:
    std::filesystem::path m_file;
};

} // namespace corvane::download
