#include "channel/command_error.hpp"
#include "commands/download/file_commands.hpp"
#include "test_support.hpp"

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace corvane::download {
namespace {

using corvane::test::read_file;
using corvane::test::TempDir;
using corvane::test::write_file;
namespace fs = std::filesystem;

std::string rejection(const std::function<void()>& work) {
    try {
        work();
    } catch (const CommandError& error) {
        return error.what();
    }
    return "(answered)";
}

// Restores one environment variable when the scope ends.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~ScopedEnv() { m_old ? ::setenv(m_name, m_old->c_str(), 1) : ::unsetenv(m_name); }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(DeleteFile, RemovesFilesButRefusesFolders) {
    TempDir folder;

    const auto read_only = folder.path() / "read-only.mp4";
    write_file(read_only, "x");
    ::chmod(read_only.c_str(), 0444);
    delete_file(read_only.string());
    EXPECT_FALSE(fs::exists(read_only));

    EXPECT_EQ(rejection([&] { delete_file((folder.path() / "missing.mp4").string()); }),
              "Erro ao excluir arquivo: No such file or directory (os error 2)");

    const auto sub = folder.path() / "sub";
    fs::create_directory(sub);
    write_file(sub / "kept.mp4", "k");
    EXPECT_EQ(rejection([&] { delete_file(sub.string()); }), "Erro ao excluir arquivo: Is a directory (os error 21)");
    EXPECT_TRUE(fs::exists(sub / "kept.mp4"));
}

TEST(DownloadsFolder, FollowsXdgElseHomeDownloads) {
    TempDir home;
    const fs::path config = home.path() / "config";
    fs::create_directories(config);
    ScopedEnv home_env("HOME", home.path().c_str());
    ScopedEnv config_env("XDG_CONFIG_HOME", config.c_str());

    {
        ScopedEnv dl("XDG_DOWNLOAD_DIR", nullptr);
        EXPECT_EQ(default_downloads_folder().string(), (home.path() / "Downloads").string());

        write_file(config / "user-dirs.dirs", "# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Baixados\"\n");
        EXPECT_EQ(default_downloads_folder().string(), home.path().string() + "/Baixados");

        write_file(config / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"/srv/media\"\n");
        EXPECT_EQ(default_downloads_folder().string(), "/srv/media");

        // Relative entries are invalid in XDG and ignored.
        write_file(config / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"media\"\n");
        EXPECT_EQ(default_downloads_folder().string(), (home.path() / "Downloads").string());
    }
    {
        ScopedEnv dl("XDG_DOWNLOAD_DIR", "/data/dl");
        EXPECT_EQ(default_downloads_folder().string(), "/data/dl");
    }
    {
        ScopedEnv dl("XDG_DOWNLOAD_DIR", "relative/dl");
        EXPECT_EQ(default_downloads_folder().string(), (home.path() / "Downloads").string());
    }
}

// A stand-in default application for video/mp4 and folders that writes each
// path it is asked to open to a log. GIO reads these folders once per
// process, so they are set before its first use and kept for the whole run.
class OpenTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static TempDir root;
        s_root = root.path();
        const fs::path data = s_root / "data";
        const fs::path config = s_root / "config";
        fs::create_directories(data / "applications");
        fs::create_directories(config);
        const fs::path script = s_root / "record.sh";
        write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + (s_root / "opened.log").string() + "'\n");
        ::chmod(script.c_str(), 0755);
        write_file(data / "applications" / "corvane-recorder.desktop",
                   "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + script.string() +
                       " %f\nMimeType=video/mp4;video/x-matroska;inode/directory;\n");
        write_file(config / "mimeapps.list",
                   "[Default Applications]\nvideo/mp4=corvane-recorder.desktop\n"
                   "video/x-matroska=corvane-recorder.desktop\ninode/directory=corvane-recorder.desktop\n");
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        ::unsetenv("XDG_CURRENT_DESKTOP");
    }

    void SetUp() override {
        std::error_code ec;
        fs::remove(log_path(), ec);
    }

    static fs::path log_path() { return s_root / "opened.log"; }

    // Waits briefly for the launched recorder to write its log.
    static std::string opened(std::size_t lines) {
        for (int i = 0; i < 250; ++i) {
            const std::string log = read_file(log_path());
            if (static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n')) >= lines)
                return log;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return read_file(log_path());
    }

    static inline fs::path s_root;
    TempDir m_folder;
};

TEST_F(OpenTest, OpensMediaFilesWithTheirDefaultApplication) {
    // Characters a command interpreter would act on must reach the app unchanged.
    const auto film = m_folder.path() / "a & b (1) 100%^ $x.mp4";
    write_file(film, "film");
    open_file(film.string());
    const auto series = m_folder.path() / "Episode.MKV";
    write_file(series, "ep");
    open_file(series.string());
    const std::string log = opened(2);
    EXPECT_NE(log.find(film.string() + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find(series.string() + "\n"), std::string::npos) << log;
}

TEST_F(OpenTest, RefusesWhatIsNotAMediaFile) {
    const auto script = m_folder.path() / "setup.sh";
    write_file(script, "#!/bin/sh\n");
    ::chmod(script.c_str(), 0755);
    const auto folder_like = m_folder.path() / "folder.mp4";
    fs::create_directory(folder_like);

    EXPECT_EQ(rejection([&] { open_file(script.string()); }), "Tipo de arquivo não suportado: " + script.string());
    EXPECT_EQ(rejection([&] { open_file(folder_like.string()); }),
              "Tipo de arquivo não suportado: " + folder_like.string());
    EXPECT_EQ(rejection([&] { open_file((m_folder.path() / "gone.mp4").string()); }),
              "No such file or directory (os error 2)");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(log_path()));
}

TEST_F(OpenTest, OpensExistingFoldersOnly) {
    const auto folder = m_folder.path() / "home viewer" / "Downloads";
    fs::create_directories(folder);
    const auto file = m_folder.path() / "film.mp4";
    write_file(file, "f");

    // Empty and missing folders answer without launching anything.
    open_downloads_folder("");
    open_downloads_folder((m_folder.path() / "missing").string());
    EXPECT_EQ(rejection([&] { open_downloads_folder(file.string()); }), "Not a directory (os error 20)");
    open_downloads_folder(folder.string());
    EXPECT_EQ(opened(1), folder.string() + "\n");
}

} // namespace
} // namespace corvane::download
