// Opening a download page through GIO's default handler, with a browser stand-in.
#include "channel/command_error.hpp"
#include "commands/media/player_installer.hpp"
#include "media_test_support.hpp"

#include <gtest/gtest.h>

namespace corvane::media {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

// A function-local static is built on first use, so the folder already exists when main sets up
// the handler, and it lasts until the process exits.
TempDir& environment_dir() {
    static TempDir dir;
    return dir;
}

std::filesystem::path opened_file() { return environment_dir().path() / "opened.txt"; }

// Registers a stand-in as the https handler in a private XDG setup. GIO
// reads these variables once, so this runs before any test.
void set_up_browser_stand_in() {
    const auto& root = environment_dir().path();
    auto browser = root / "bin/fake-browser";
    // The script writes the address to a .tmp file and then renames it, so a polling test sees
    // opened.txt either absent or complete.
    testing::write_file(browser,
                        "#!/bin/sh\nprintf '%s' \"$1\" > '" + opened_file().string() + ".tmp'\nmv '" +
                            opened_file().string() + ".tmp' '" + opened_file().string() + "'\n",
                        0755);
    // %u hands the address to the script as its first argument. The MimeType entry and the default
    // in mimeapps.list must name the same scheme.
    testing::write_file(root / "data/applications/fake-browser.desktop",
                        "[Desktop Entry]\nType=Application\nName=Fake Browser\nExec=" + browser.string() +
                            " %u\nMimeType=x-scheme-handler/https;\n");
    testing::write_file(root / "config/mimeapps.list",
                        "[Default Applications]\nx-scheme-handler/https=fake-browser.desktop\n");
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (root / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (root / "config").c_str(), 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// Polls because the handler is a separate process that may still be running when install has
// already thrown. A timeout is not reported here but shows up in the caller's comparison.
std::string wait_for_opened() {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!std::filesystem::exists(opened_file()) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    return testing::read_file(opened_file());
}

TEST(DefaultBrowser, InstallWithoutPkexecOpensThePlayersPage) {
    // A leftover file would end the wait at once with an old address.
    std::filesystem::remove(opened_file());
    InstallSettings settings;
    // Nothing creates this path, so the install cannot go through pkexec and has to fall back to
    // the page.
    settings.pkexec = environment_dir().path() / "no-pkexec";
    PlayerInstaller installer(settings);
    try {
        installer.install(Player::mpv);
        ADD_FAILURE() << "install reported success";
    } catch (const CommandError& e) {
        EXPECT_STREQ(e.what(), "MPV download page opened in browser. Please complete the installation manually.");
    }
    EXPECT_EQ(wait_for_opened(), "https://mpv.io/installation/");
}

TEST(DefaultBrowser, ASchemeWithoutHandlerIsAFailure) {
    std::string error;
    // The private setup registers a handler for https alone, so this scheme finds none.
    EXPECT_FALSE(open_with_default_browser("corvane-no-handler://x", 5s, error));
    EXPECT_FALSE(error.empty());
}

} // namespace
} // namespace corvane::media

int main(int argc, char** argv) {
    corvane::media::set_up_browser_stand_in();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
