/*
 * Launches, tracks, closes, detects and installs external players. Opening an mpv locates the
 * program, builds its arguments, starts it detached, records it in the shared table and leaves a
 * watcher thread blocked on its pid. In the normal course that watcher takes the record out, reaps
 * the child and reports its end, so closing just sends signals and waits for the record to vanish.
 * The token from the insert ties record, watcher and closer to the same mpv even when a pid comes
 * round again. VLC gets no record, just a thread to reap it.
 */
#include "commands/media/media_commands.hpp"

#include "channel/command_error.hpp"
#include "commands/media/child_process.hpp"
#include "commands/media/media_texts.hpp"
#include "commands/media/player_arguments.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace corvane::media {
namespace {

// Leaves room in sockaddr_un's 108 bytes for the socket's own name.
constexpr std::size_t MAX_SOCKET_DIR_LENGTH = 60;

std::uint64_t unix_seconds() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

bool private_dir_of_ours(const std::filesystem::path& dir) {
    struct stat info {};
    if (::stat(dir.c_str(), &info) != 0)
        return false;
    // The mask 077 covers the group and other bits: 0700 & 077 is 0 and passes, 0750 & 077 is 050
    // and fails.
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

std::filesystem::path make_private_dir() {
    std::error_code ec;
    auto base = std::filesystem::temp_directory_path(ec);
    // The name below adds 19 bytes with its slash, so a base of at most 60 - 20 = 40 bytes gives a
    // folder of at most 59.
    if (ec || base.string().size() > MAX_SOCKET_DIR_LENGTH - 20)
        base = "/tmp";
    std::string pattern = (base / "corvane-mpv-XXXXXX").string();
    // mkdtemp creates the folder with mode 0700 and overwrites the X's in place, so afterwards
    // pattern holds the real path.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw CommandError(std::string(FAILED_LAUNCH_MPV) + error_text(errno));
    }
    return pattern;
}

std::string random_hex() {
    std::random_device device;
    std::uint64_t value = (static_cast<std::uint64_t>(device()) << 32) | device();
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out(16, '0');
    // Takes the lowest four bits first, so a value ending in 1f starts the text with "f1"; 16
    // digits use up all 64 bits.
    for (auto& c : out) {
        c = DIGITS[value & 0xf];
        value >>= 4;
    }
    return out;
}

// Runs for the whole life of one mpv: reports its end and then reaps it.
void watch_mpv(std::shared_ptr<MpvProcessTable> table, EventSink& events, pid_t pid, std::uint64_t token,
               std::filesystem::path socket) {
    std::optional<ExitStatus> status = wait_exit_unreaped(pid);
    // The record goes before the pid is reaped: until then no other process
    // can own this pid, so a close never signals a stranger.
    std::optional<RemovedMpvProcess> removed = table->remove(static_cast<std::uint32_t>(pid), token);
    reap(pid);
    std::error_code ignored;
    std::filesystem::remove(socket, ignored);
    // A token removes its record once at most; without the record there is nothing to report.
    if (!removed)
        return;
    // An exception leaving a thread's function terminates the host. Catching here also lets the
    // error report below still have its turn.
    try {
        events.emit(EVENT_MPV_REMOVED, removed->record.to_json());
    } catch (const std::exception&) {
    }
    // A requested close usually ends in a signal, hence the closing check. An unrequested exit
    // with 2 reports "MPV exited with error code: exit code: 2"; a failed wait has no status and
    // reports no error.
    bool failed = status && (status->signaled || status->value != 0);
    if (failed && !removed->closing) {
        try {
            events.emit(EVENT_ERROR, std::string(MPV_EXITED) + exit_status_text(*status));
        } catch (const std::exception&) {
        }
    }
}

} // namespace

std::filesystem::path default_socket_dir() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) {
        std::filesystem::path dir = runtime;
        if (dir.is_absolute() && dir.string().size() <= MAX_SOCKET_DIR_LENGTH && private_dir_of_ours(dir)) {
            return dir;
        }
    }
    static std::mutex mutex;
    static std::filesystem::path made;
    std::lock_guard lock(mutex);
    // Checked on every call, so a folder that was deleted or opened to others since is replaced.
    // The lock keeps concurrent launches from each making one.
    if (made.empty() || !private_dir_of_ours(made))
        made = make_private_dir();
    return made;
}

// The installer reads m_settings, not the moved-from parameter, so m_settings must stay declared
// before m_installer.
MediaCommands::MediaCommands(MediaSettings settings, std::shared_ptr<MpvProcessTable> table)
    : m_settings(std::move(settings)), m_table(std::move(table)), m_installer(m_settings.install) {}

// The pid, a counter and random digits keep names apart between hosts and launches. In a 60-byte
// folder, a 7-digit pid and a 3-digit counter give 60 + 1 + 11 + 7 + 1 + 3 + 1 + 16 = 100 bytes.
std::filesystem::path MediaCommands::next_socket_path() {
    static std::atomic<std::uint64_t> sequence{0};
    auto dir = m_settings.socket_dir ? *m_settings.socket_dir : default_socket_dir();
    return dir / ("mpv-socket-" + std::to_string(::getpid()) + "-" + std::to_string(++sequence) + "-" + random_hex());
}

void MediaCommands::fail_mpv_launch(EventSink& events, const std::string& reason) {
    std::string message = std::string(FAILED_LAUNCH_MPV) + reason;
    events.emit(EVENT_ERROR, message);
    throw CommandError(message);
}

// Rejected arguments throw before the UI hears of a launch; a player that was not found is
// reported after the launching event.
Json MediaCommands::open_in_mpv(const MpvArgs& args, EventSink& events) {
    auto located = locate_player(Player::mpv, args.path, m_settings.places);
    auto socket = next_socket_path();
    std::vector<std::string> argv = build_mpv_arguments(args, socket.string());

    events.emit(EVENT_LAUNCHING, PLAYER_MPV);
    if (!located)
        fail_mpv_launch(events, not_found_reason(args.path));
    argv.insert(argv.begin(), located->program.string());
    SpawnResult spawned = spawn_detached(argv);
    if (spawned.error != 0)
        fail_mpv_launch(events, error_text(spawned.error));

    MpvProcess record;
    record.id = static_cast<std::uint32_t>(spawned.pid);
    record.url = args.url;
    record.start_time = unix_seconds();
    record.title = args.title;
    record.thumbnail = args.thumbnail;
    // Built before the insert, which moves the record away.
    Json payload = record.to_json();
    std::uint64_t token = m_table->insert(std::move(record));

    // The mpv is already running, so a failed announcement must wait until a watcher exists to
    // reap it.
    std::exception_ptr added_failure;
    try {
        events.emit(EVENT_MPV_ADDED, payload);
    } catch (...) {
        added_failure = std::current_exception();
    }
    try {
        // The thread owns copies of the table pointer and socket path, but holds the sink by
        // reference.
        std::thread(watch_mpv, m_table, std::ref(events), spawned.pid, token, socket).detach();
    } catch (const std::system_error& e) {
        // Untracked it would never leave the table: end it now.
        ::kill(spawned.pid, SIGKILL);
        reap(spawned.pid);
        if (auto removed = m_table->remove(static_cast<std::uint32_t>(spawned.pid), token)) {
            events.emit(EVENT_MPV_REMOVED, removed->record.to_json());
        }
        fail_mpv_launch(events, e.what());
    }
    if (added_failure)
        std::rethrow_exception(added_failure);
    events.emit(EVENT_LAUNCHED, PLAYER_MPV);
    return static_cast<std::uint32_t>(spawned.pid);
}

// Failures here reach the caller as an exception, without the error event that mpv launches send.
Json MediaCommands::open_in_vlc(const VlcArgs& args, EventSink& events) {
    auto located = locate_player(Player::vlc, args.path, m_settings.places);
    std::vector<std::string> argv = build_vlc_arguments(args);

    events.emit(EVENT_LAUNCHING, PLAYER_VLC);
    if (!located)
        throw CommandError(std::string(FAILED_LAUNCH_VLC) + not_found_reason(args.path));
    argv.insert(argv.begin(), located->program.string());
    SpawnResult spawned = spawn_detached(argv);
    if (spawned.error != 0)
        throw CommandError(std::string(FAILED_LAUNCH_VLC) + error_text(spawned.error));

    // VLC is not tracked, but it is our child: something must collect it.
    try {
        std::thread([pid = spawned.pid] { reap(pid); }).detach();
    } catch (const std::system_error&) {
    }
    events.emit(EVENT_LAUNCHED, PLAYER_VLC);
    return nullptr;
}

Json MediaCommands::get_active_mpv_processes() const {
    Json out = Json::array();
    // Works on a copy, so the JSON is built outside the table's lock. The order is that of a hash
    // map, not of launch.
    for (const auto& record : m_table->snapshot())
        out.push_back(record.to_json());
    return out;
}

Json MediaCommands::close_mpv_process(std::uint32_t process_id) {
    auto token = m_table->begin_close(process_id, SIGTERM);
    if (!token)
        throw CommandError(NO_RUNNING_MPV + std::to_string(process_id));
    // Woken when the watcher removes the record. The token keeps the later SIGKILL from hitting a
    // newer mpv that received the same pid during the wait.
    if (!m_table->wait_until_gone(process_id, *token, m_settings.close_grace)) {
        m_table->signal_if_present(process_id, *token, SIGKILL);
        m_table->wait_until_gone(process_id, *token, m_settings.kill_wait);
    }
    return nullptr;
}

Json MediaCommands::check_player_installed(const std::string& player, const std::string& path) const {
    auto kind = parse_player(player);
    if (!kind)
        throw CommandError(UNSUPPORTED_PLAYER);
    auto located = locate_player(*kind, path, m_settings.places);
    if (!located)
        return false;
    // A program found anywhere but on the search path counts as installed without being run.
    if (located->kind != PlaceKind::search_path)
        return true;
    // Something on the search path has to show that it is really the player.
    return run_bounded({located->program.string(), "--version"}, m_settings.version_limit).succeeded();
}

Json MediaCommands::download_player(const std::string& player) const {
    auto kind = parse_player(player);
    if (!kind)
        throw CommandError(UNSUPPORTED_PLAYER);
    // Yields true or throws; an opened download page also arrives as an exception.
    return m_installer.install(*kind);
}

} // namespace corvane::media
