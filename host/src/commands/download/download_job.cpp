#include "commands/download/download_job.hpp"

#include "channel/command_error.hpp"
#include "commands/download/active_downloads.hpp"
#include "commands/download/download_texts.hpp"
#include "commands/download/file_naming.hpp"
#include "commands/download/http_status.hpp"
#include "core/curl_client.hpp"
#include "core/handle.hpp"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::download {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t NAME_MAX_BYTES = 255;
constexpr std::string_view PART_SUFFIX = ".part";
// Room for " (N)" when the plain name is taken.
constexpr std::size_t COUNTER_ROOM = 8;
constexpr int MAX_NAME_ATTEMPTS = 9999;

// The name is made of one path component only; anything else would leave the folder.
bool is_plain_file_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

bool write_all(int fd, const char* data, std::size_t size, int& error) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Renames without replacing anything; 0 or the error.
int claim(const fs::path& part, const fs::path& target) {
    if (::renameat2(AT_FDCWD, part.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return errno;
    // A file system without it: hold the name first, then move the body over the empty holder.
    FileDescriptor holder(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!holder)
        return errno;
    holder.reset();
    if (::rename(part.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(target.c_str());
        return error;
    }
    return 0;
}

enum class Leftover { GONE, LIVE, KEPT };

// Only a name the host gives its partial files, as an absolute, normal path:
// whatever else a damaged record names was never the host's to make.
bool could_be_partial_file(const std::string& part) {
    const fs::path path(part);
    const std::string name = path.filename().string();
    return path.is_absolute() && path.lexically_normal().native() == part && name.size() > PART_SUFFIX.size() &&
           name.compare(name.size() - PART_SUFFIX.size(), PART_SUFFIX.size(), PART_SUFFIX) == 0;
}

// The films the record names whole that are not at their names: the program
// ended between the record and the rename.
std::vector<SavedFile> unnamed_films(const DownloadRecord& record) {
    std::vector<SavedFile> films;
    for (auto& saved : record.saved_files()) {
        struct stat info {};
        if (saved.identity && fs::path(saved.path).is_absolute() &&
            fs::path(saved.path).lexically_normal().native() == saved.path && ::lstat(saved.path.c_str(), &info) != 0 &&
            errno == ENOENT)
            films.push_back(std::move(saved));
    }
    return films;
}

// Removes a partial file of the record that no live download holds, or gives
// it its final name when it is a film the record already names whole there.
Leftover settle_partial_file(const std::string& part, const std::vector<SavedFile>& unnamed) {
    struct stat named {};
    if (::lstat(part.c_str(), &named) != 0)
        return errno == ENOENT ? Leftover::GONE : Leftover::KEPT;
    // The host made a plain file there; anything else is not its file any more.
    if (!S_ISREG(named.st_mode))
        return Leftover::GONE;
    FileDescriptor held(::open(part.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!held)
        return errno == ENOENT ? Leftover::GONE : Leftover::KEPT;
    if (::flock(held.get(), LOCK_EX | LOCK_NB) != 0)
        return errno == EWOULDBLOCK ? Leftover::LIVE : Leftover::KEPT;
    // Still the file that was locked, not one a new download made meanwhile.
    struct stat locked {};
    if (::fstat(held.get(), &locked) != 0 || ::lstat(part.c_str(), &named) != 0 || locked.st_dev != named.st_dev ||
        locked.st_ino != named.st_ino)
        return Leftover::KEPT;
    const fs::path folder = fs::path(part).parent_path();
    for (const auto& film : unnamed)
        if (film.identity == FileIdentity::of(locked) && fs::path(film.path).parent_path() == folder &&
            claim(part, film.path) == 0)
            return Leftover::GONE;
    return ::unlink(part.c_str()) == 0 || errno == ENOENT ? Leftover::GONE : Leftover::KEPT;
}

Json nullable(const std::optional<std::uint64_t>& value) { return value ? Json(*value) : Json(nullptr); }

class DownloadJob : public curl::Callbacks {
public:
    DownloadJob(const DownloadArgs& args, EventSink& events, const DownloadOptions& options)
        : m_args(args), m_events(events), m_options(options),
          m_registration(ActiveDownloads::instance(), args.download_id) {}

    ~DownloadJob() { discard_files(); }

    std::string run();
    // Writes a failure that came before the transfer into the row, for when
    // no page hears of it.
    void record_failure(const std::string& reason) const;

private:
    enum class Stop { NONE, CANCELLED, STATUS, CREATE, WRITE };

    void prepare_folder();
    std::string name_for(int attempt) const;
    void reserve_name();
    void claim_final_name(const std::optional<FileIdentity>& identity);
    void build_client(CurlListPtr& headers);
    std::string finish(CURLcode code);

    [[noreturn]] void fail(const std::string& message, std::uint64_t downloaded, std::optional<std::uint64_t> total);
    [[noreturn]] void cancel();
    std::string complete();
    void discard_files();
    void emit(const char* status, Json progress, std::uint64_t downloaded, Json total, Json file_path, Json error);

    std::size_t on_header(std::string_view line) override;
    std::size_t on_body(const char* data, std::size_t size) override;
    int on_progress(curl_off_t, curl_off_t) override;

    const DownloadArgs& m_args;
    EventSink& m_events;
    DownloadOptions m_options;
    DownloadRegistration m_registration;

    fs::path m_folder;
    std::string m_base;
    std::string m_extension;
    int m_attempt = 1;
    fs::path m_target;
    fs::path m_part;
    // The partial file exists (m_part), or once claimed the final one (m_target).
    bool m_reserved = false;
    bool m_claimed = false;
    std::string m_reserve_error;
    FileDescriptor m_file;

    CurlEasyPtr m_curl;
    char m_curl_error[CURL_ERROR_SIZE] = {};
    bool m_head_has_location = false;
    bool m_head_accepted = false;
    std::optional<std::uint64_t> m_declared_length;
    std::uint64_t m_downloaded = 0;
    double m_last_emitted = -5.0;

    Stop m_stop = Stop::NONE;
    std::string m_stop_message;
    // The row already says how the download failed.
    bool m_row_failed = false;
};

std::string DownloadJob::run() {
    // A relative folder would land under the host's working folder.
    if (m_args.folder_path.empty() || m_args.folder_path.front() != '/')
        throw CommandError(FORBIDDEN_PATH_PREFIX + m_args.folder_path);
    prepare_folder();
    reserve_name();
    emit(STATUS_DOWNLOADING, 0.0, 0, nullptr, m_target.string(), nullptr);

    CurlListPtr headers;
    build_client(headers);
    return finish(curl_easy_perform(m_curl.get()));
}

void DownloadJob::record_failure(const std::string& reason) const {
    // A cancelled row is the page's to delete, and one cut short by the
    // program's end reads as interrupted at the next start.
    if (!m_row_failed && reason != DOWNLOAD_CANCELLED)
        m_options.places.rows.mark_download_failed(m_args.download_id, reason);
}

void DownloadJob::prepare_folder() {
    const fs::path home = m_options.places.home_folder();
    const fs::path& own = m_options.places.own_folder;
    std::error_code ec;
    // Links are followed before the check: /proc/self/cwd, say, is the
    // host's own working folder.
    fs::path folder = fs::weakly_canonical(m_args.folder_path, ec);
    if (ec)
        throw CommandError(system_error_text(ec.value()));
    // The path as written counts too: /proc/self/cwd resolves out of /proc.
    for (const fs::path& place : {fs::path(m_args.folder_path).lexically_normal(), folder})
        if (auto refusal = forbidden_folder(place, home, own))
            throw CommandError(*refusal);
    if (!fs::exists(fs::symlink_status(folder, ec))) {
        fs::create_directories(folder, ec);
        if (ec)
            throw CommandError(system_error_text(ec.value()));
        // What was made is what counts, should a link have appeared meanwhile.
        folder = fs::canonical(folder, ec);
        if (ec)
            throw CommandError(system_error_text(ec.value()));
        if (auto refusal = forbidden_folder(folder, home, own))
            throw CommandError(*refusal);
    }
    m_folder = folder;
}

std::string DownloadJob::name_for(int attempt) const {
    return attempt == 1 ? m_base + "." + m_extension : m_base + " (" + std::to_string(attempt) + ")." + m_extension;
}

// Only the partial file is made now, with O_EXCL, under a name whose final
// form is free: the final name is claimed when the body is whole, so a
// program killed meanwhile leaves no empty file under it. A failure is kept
// and reported once the server has accepted the request.
void DownloadJob::reserve_name() {
    m_extension = extension_from_url(m_args.url);
    const std::size_t budget = NAME_MAX_BYTES - PART_SUFFIX.size() - COUNTER_ROOM - 1 - m_extension.size();
    m_base = fit_file_name_base(sanitize_file_name(m_args.title), budget);

    for (int attempt = 1; attempt <= MAX_NAME_ATTEMPTS; ++attempt) {
        const std::string name = name_for(attempt);
        if (!is_plain_file_name(name))
            throw CommandError(system_error_text(EINVAL));
        const fs::path target = m_folder / name;
        if (attempt == 1)
            m_target = target;
        struct stat taken {};
        if (::lstat(target.c_str(), &taken) == 0)
            continue;
        // Recorded before the partial file exists, so a program killed at any
        // point after it leaves a row that names what the start-up cleaning removes.
        m_options.places.rows.record_target(m_args.download_id, target.string());
        const fs::path part = target.string() + std::string(PART_SUFFIX);
        // Someone else's partial file never enters the host's list.
        if (::lstat(part.c_str(), &taken) == 0)
            continue;
        // The host's own list names the partial file before it exists: the
        // start-up cleaning removes only what the list names, so a kill at any
        // point leaves nothing it misses. A file the list cannot take is not
        // made at all; one whose name was taken meanwhile is not ours, and the
        // list forgets it again, unless another download of the same name
        // made it: the list keeps naming that one's file.
        FileDescriptor body;
        int open_error = 0;
        const int error = m_options.places.record.add_part(part.string(), [&] {
            body.reset(::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
            if (!body) {
                open_error = errno;
                return false;
            }
            // Held while the body is written: the start-up cleaning of a
            // second instance leaves a locked partial file alone.
            ::flock(body.get(), LOCK_EX | LOCK_NB);
            return true;
        });
        if (error != 0) {
            m_reserve_error = m_options.places.record.failure_text(error);
            return;
        }
        if (open_error == EEXIST)
            continue;
        if (open_error != 0) {
            m_reserve_error = system_error_text(open_error);
            return;
        }
        m_attempt = attempt;
        m_target = target;
        m_part = part;
        m_file = std::move(body);
        m_reserved = true;
        return;
    }
    m_reserve_error = system_error_text(EEXIST);
}

void DownloadJob::build_client(CurlListPtr& headers) {
    m_curl = curl::make_easy();
    if (!m_curl)
        throw CommandError(curl_easy_strerror(CURLE_FAILED_INIT));

    curl_slist* list = curl_slist_append(nullptr, ACCEPT_HEADER);
    if (list)
        headers.reset(list);
    if (!list || !curl_slist_append(list, ACCEPT_LANGUAGE_HEADER))
        throw CommandError(curl_easy_strerror(CURLE_OUT_OF_MEMORY));

    CURL* curl = m_curl.get();
    curl::TransferOptions options;
    options.connect_timeout_ms = m_options.connect_timeout_seconds * 1000;
    options.idle_timeout_seconds = m_options.idle_timeout_seconds;
    options.follow_redirects = true;
    const CURLcode results[] = {
        curl_easy_setopt(curl, CURLOPT_URL, m_args.url.c_str()),
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, m_curl_error),
        curl::apply(curl, options),
        curl_easy_setopt(curl, CURLOPT_USERAGENT, USER_AGENT),
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get()),
        // A proxy's CONNECT answer must not pass for the server's head.
        curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L),
        // The progress callback runs about once a second even when no byte
        // arrives, so a cancel is seen while the server is silent.
        attach(curl, true),
    };
    for (CURLcode result : results)
        if (result != CURLE_OK)
            throw CommandError(curl_easy_strerror(result));
}

std::size_t DownloadJob::on_header(std::string_view line) {
    if (line.rfind("HTTP/", 0) == 0) {
        m_head_has_location = false;
        return line.size();
    }
    if (line.size() > 9 && g_ascii_strncasecmp(line.data(), "location:", 9) == 0) {
        m_head_has_location = true;
        return line.size();
    }
    if (line != "\r\n" && line != "\n")
        return line.size();
    long code = 0;
    curl_easy_getinfo(m_curl.get(), CURLINFO_RESPONSE_CODE, &code);
    if (code < 200)
        return line.size();
    if (code >= 300 && code < 400 && code != 304 && m_head_has_location)
        return line.size(); // curl follows it; the next head decides

    if (code > 299) {
        m_stop = Stop::STATUS;
        m_stop_message = status_message(code);
        return 0;
    }
    if (!m_reserved) {
        m_stop = Stop::CREATE;
        m_stop_message = m_reserve_error;
        return 0;
    }
    curl_off_t length = -1;
    if (curl_easy_getinfo(m_curl.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
        m_declared_length = static_cast<std::uint64_t>(length);
    m_head_accepted = true;
    return line.size();
}

std::size_t DownloadJob::on_body(const char* data, std::size_t size) {
    if (m_registration.cancelled()) {
        m_stop = Stop::CANCELLED;
        return 0;
    }
    if (!m_head_accepted)
        return 0;
    int error = 0;
    if (!write_all(m_file.get(), data, size, error)) {
        m_stop = Stop::WRITE;
        m_stop_message = system_error_text(error);
        return 0;
    }
    m_downloaded += size;
    const double progress =
        m_declared_length ? static_cast<double>(m_downloaded) / static_cast<double>(*m_declared_length) * 100.0 : 0.0;
    // A NaN difference fails the test, so a zero declared length emits once.
    if (progress - m_last_emitted >= 2.0) {
        m_last_emitted = progress;
        emit(STATUS_DOWNLOADING, progress, m_downloaded, nullable(m_declared_length), m_target.string(), nullptr);
    }
    return size;
}

int DownloadJob::on_progress(curl_off_t, curl_off_t) {
    if (m_registration.cancelled()) {
        m_stop = Stop::CANCELLED;
        return 1;
    }
    return 0;
}

std::string DownloadJob::finish(CURLcode code) {
    if (failed()) {
        std::string message = "download stopped";
        try {
            rethrow_if_failed();
        } catch (const std::exception& error) {
            message = error.what();
        } catch (...) {
        }
        fail(message, m_downloaded, m_declared_length);
    }
    // A flag set by the time the body ends wins over the completion: the
    // user, or the closing program, no longer wants the file.
    if (m_stop == Stop::CANCELLED || m_registration.cancelled())
        cancel();
    if (m_stop == Stop::STATUS || m_stop == Stop::CREATE)
        fail(m_stop_message, 0, std::nullopt);
    if (m_stop == Stop::WRITE)
        fail(m_stop_message, m_downloaded, m_declared_length);

    const std::string client_error = m_curl_error[0] ? std::string(m_curl_error) : curl_easy_strerror(code);
    if (code != CURLE_OK) {
        if (!m_head_accepted)
            fail(client_error, 0, std::nullopt);
        fail(RECEIVE_ERROR_PREFIX + client_error, m_downloaded, m_declared_length);
    }
    if (!m_head_accepted)
        fail(curl_easy_strerror(CURLE_GOT_NOTHING), 0, std::nullopt);
    // curl checks this itself; a body shorter than announced is never "completed".
    if (m_declared_length && m_downloaded != *m_declared_length)
        fail(RECEIVE_ERROR_PREFIX + std::string(curl_easy_strerror(CURLE_PARTIAL_FILE)), m_downloaded,
             m_declared_length);
    return complete();
}

std::string DownloadJob::complete() {
    // On the disk before the record calls it whole, so that a power cut
    // leaves no film the record holds cut short. Some file systems keep no
    // such promise at all.
    if (::fsync(m_file.get()) != 0 && errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        fail(system_error_text(errno), m_downloaded, m_declared_length);
    struct stat written {};
    const bool known = ::fstat(m_file.get(), &written) == 0;
    claim_final_name(known ? std::optional<FileIdentity>(FileIdentity::of(written)) : std::nullopt);
    if (!m_file.close())
        fail(system_error_text(errno), m_downloaded, m_declared_length);
    m_reserved = false;
    // What later tells this film from another file saved under its name. Read
    // again after the close, which may still set the time on a network disk.
    std::optional<FileIdentity> identity;
    struct stat now {};
    if (known && ::lstat(m_target.c_str(), &now) == 0 && now.st_dev == written.st_dev && now.st_ino == written.st_ino)
        identity = FileIdentity::of(now);
    else if (known)
        identity = FileIdentity::of(written);
    // Should the list not take it, the whole film still stays; the file
    // commands then merely leave it alone.
    m_options.places.record.completed(m_part.string(), m_target.string(), identity);
    const std::uint64_t total = m_declared_length.value_or(m_downloaded);
    // Written before the event, which may reach no page.
    m_options.places.rows.mark_completed(m_args.download_id, m_target.string(), m_downloaded, total);
    emit(STATUS_COMPLETED, 100.0, m_downloaded, total, m_target.string(), nullptr);
    return m_target.string();
}

// Moves the whole body to its final name, never over a file that took the
// name meanwhile: the next free counter is used then. The record names the
// film before the rename, so no kill between the two leaves a whole film the
// program does not know.
void DownloadJob::claim_final_name(const std::optional<FileIdentity>& identity) {
    for (int attempt = m_attempt; attempt <= MAX_NAME_ATTEMPTS; ++attempt) {
        const fs::path target = m_folder / name_for(attempt);
        // The row names it first too, so that the start finds the film the row names.
        if (target != m_target)
            m_options.places.rows.record_target(m_args.download_id, target.string());
        const auto rename = [&] { return claim(m_part, target); };
        const int error = identity ? m_options.places.record.name_whole(target.string(), *identity, rename) : rename();
        if (error == EEXIST)
            continue;
        if (error != 0)
            fail(system_error_text(error), m_downloaded, m_declared_length);
        m_claimed = true;
        m_target = target;
        return;
    }
    fail(system_error_text(EEXIST), m_downloaded, m_declared_length);
}

void DownloadJob::fail(const std::string& message, std::uint64_t downloaded, std::optional<std::uint64_t> total) {
    discard_files();
    // Written before the event, as a completion is: the page's own write of
    // the failure leaves the bytes that had arrived.
    m_options.places.rows.mark_download_failed(m_args.download_id, message, downloaded, total);
    m_row_failed = true;
    emit(STATUS_FAILED, 0.0, downloaded, nullable(total), nullptr, message);
    throw CommandError(message);
}

void DownloadJob::cancel() {
    discard_files();
    emit(STATUS_CANCELLED, 0.0, 0, nullable(m_declared_length), nullptr, nullptr);
    throw CommandError(DOWNLOAD_CANCELLED);
}

void DownloadJob::discard_files() {
    m_file.reset();
    if (!m_reserved)
        return;
    m_reserved = false;
    const fs::path& made = m_claimed ? m_target : m_part;
    if (::unlink(made.c_str()) == 0 || errno == ENOENT)
        m_options.places.record.forget(std::set<std::string>{m_part.string(), made.string()});
}

void DownloadJob::emit(const char* status, Json progress, std::uint64_t downloaded, Json total, Json file_path,
                       Json error) {
    if (progress.is_number_float() && !std::isfinite(progress.get<double>()))
        progress = nullptr;
    Json payload = {
        {"download_id", m_args.download_id},
        {"progress", std::move(progress)},
        {"downloaded_bytes", downloaded},
        {"total_bytes", std::move(total)},
        {"status", status},
        {"file_path", std::move(file_path)},
        {"error", std::move(error)},
    };
    try {
        m_events.emit(PROGRESS_EVENT, payload);
    } catch (...) {
        // A page that can no longer be reached must not stop the download.
    }
}

} // namespace

std::string run_download(const DownloadArgs& args, EventSink& events, const DownloadOptions& options) {
    DownloadJob job(args, events, options);
    try {
        return job.run();
    } catch (const std::exception& error) {
        job.record_failure(error.what());
        throw;
    }
}

std::size_t clean_interrupted_downloads(const DownloadPlaces& places, std::chrono::milliseconds limit) {
    // Only partial files this host made go, never what a row merely names:
    // the page writes the rows too.
    // The whole sweep holds the record's locks, so a download of a second
    // instance never makes its partial file between the look and the removal,
    // and the record is written once however many entries go.
    const std::vector<SavedFile> unnamed = unnamed_films(places.record);
    std::set<std::string> live;
    places.record.sweep_parts([&](const std::string& part) {
        if (!could_be_partial_file(part))
            return true;
        switch (settle_partial_file(part, unnamed)) {
        case Leftover::LIVE:
            live.insert(part);
            return false;
        case Leftover::GONE:
            return true;
        case Leftover::KEPT:
            return false;
        }
        return false;
    });
    // A film that ended whole but whose row never heard it (a page held the
    // database, then the program was killed) is done: the record took it
    // before its rename, and its size and time say it is still that film.
    std::map<std::string, FileIdentity> whole;
    for (const auto& saved : places.record.saved_files())
        if (saved.identity)
            whole.emplace(saved.path, *saved.identity);
    using Verdict = DownloadRows::Verdict;
    return places.rows.settle_running(
        [&](const DownloadRows::Running& row) {
            if (!row.file_path.empty() && live.count(row.file_path + std::string(PART_SUFFIX)) > 0)
                return Verdict{Verdict::LIVE};
            if (const auto film = whole.find(row.file_path); film != whole.end()) {
                struct stat info {};
                if (::lstat(row.file_path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                    FileIdentity::of(info) == film->second)
                    return Verdict{Verdict::WHOLE, film->second.size};
            }
            return Verdict{Verdict::INTERRUPTED};
        },
        INTERRUPTED_REASON, limit);
}

} // namespace corvane::download
