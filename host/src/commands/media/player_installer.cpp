/*
 * Tries to install a player with apt-get through pkexec, and failing that opens its download page.
 * Only a finished install returns a value; the other outcomes are thrown as messages for the user.
 * The default page opener runs GIO on a detached thread and waits for a bounded time on state that
 * both sides share.
 */
#include "commands/media/player_installer.hpp"

#include "channel/command_error.hpp"
#include "commands/media/child_process.hpp"
#include "commands/media/media_texts.hpp"
#include "core/handle.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <gio/gio.h>

namespace corvane::media {
namespace {

// What the opening thread hands back; shared so a thread that outlives a
// timed-out wait still writes somewhere valid.
struct OpenState {
    // Guards the fields below, which the opening thread writes and the waiting one reads.
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
    bool opened = false;
    std::string error;
};

} // namespace

bool open_with_default_browser(const std::string& uri, std::chrono::milliseconds limit, std::string& error) {
    auto state = std::make_shared<OpenState>();
    try {
        // Captures copies, because the caller's uri and stack may be gone before GIO returns.
        std::thread([state, uri] {
            GError* raw = nullptr;
            bool opened = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw);
            // Takes ownership of the GError, so it is freed on leaving the thread.
            GErrorPtr failure(raw);
            // Locked after the GIO call, not around it; otherwise the waiter could not get the
            // mutex back when its time is up.
            std::lock_guard lock(state->mutex);
            state->opened = opened;
            if (failure)
                state->error = failure->message;
            state->done = true;
            state->done_cv.notify_all();
        }).detach();
    } catch (const std::system_error& e) {
        error = e.what();
        return false;
    }
    std::unique_lock lock(state->mutex);
    // If the thread finished first, done is already true and the wait ends at once.
    if (!state->done_cv.wait_for(lock, limit, [&] { return state->done; })) {
        error = "the browser did not start in time";
        return false;
    }
    if (!state->opened)
        error = state->error;
    return state->opened;
}

PlayerInstaller::PlayerInstaller(InstallSettings settings) : m_settings(std::move(settings)) {}

Json PlayerInstaller::install(Player player) const {
    const PlayerInfo& info = player_info(player);
    if (install_with_package_manager(info))
        return true;
    // An opened page still throws, as nothing has been installed yet.
    if (open_download_page(info))
        throw CommandError(std::string(info.name) + PAGE_OPENED_SUFFIX);
    throw CommandError(std::string(INSTALL_FAILED_PREFIX) + info.name + INSTALL_FAILED_MIDDLE + info.site);
}

bool PlayerInstaller::install_with_package_manager(const PlayerInfo& info) const {
    // If either program is absent, no install is tried and the page comes next.
    if (!is_executable_file(m_settings.pkexec) || !is_executable_file(m_settings.apt_get))
        return false;
    RunOutcome outcome =
        run_bounded({m_settings.pkexec.string(), m_settings.apt_get.string(), "install", "-y", info.package},
                    m_settings.install_limit);
    return !outcome.timed_out && outcome.succeeded();
}

bool PlayerInstaller::open_download_page(const PlayerInfo& info) const {
    std::string error;
    // A configured opener replaces GIO and is not bound by open_limit.
    if (m_settings.open_page)
        return m_settings.open_page(info.download_page, error);
    return open_with_default_browser(info.download_page, m_settings.open_limit, error);
}

} // namespace corvane::media
