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

// A downloads table in a folder of its own; a file counts as a download once
// a row holds its path.
class HeldFiles : public ::testing::Test {
protected:
    HeldFiles() {
        places.home = m_root.path() / "home";
        places.rows = DownloadRows(m_db.file());
        fs::create_directories(places.home);
    }
    fs::path hold(const fs::path& path, const char* status = "completed") {
        m_db.add("d" + std::to_string(++m_rows), status, path.string());
        return path;
    }

    TempDir m_root;
    corvane::test::DownloadsDatabase m_db{m_root.path() / "database.db"};
    int m_rows = 0;
    DownloadPlaces places;
};

TEST_F(HeldFiles, DeleteRemovesHeldFilesButRefusesFolders) {
    const auto read_only = hold(m_root.path() / "read-only.mp4");
    write_file(read_only, "x");
    ::chmod(read_only.c_str(), 0444);
    delete_file(places, read_only.string());
    EXPECT_FALSE(fs::exists(read_only));

    const auto missing = hold(m_root.path() / "missing.mp4");
    EXPECT_EQ(rejection([&] { delete_file(places, missing.string()); }),
              "Erro ao excluir arquivo: No such file or directory (os error 2)");

    const auto sub = hold(m_root.path() / "sub");
    write_file(sub / "kept.mp4", "k");
    EXPECT_EQ(rejection([&] { delete_file(places, sub.string()); }),
              "Erro ao excluir arquivo: Is a directory (os error 21)");
    EXPECT_TRUE(fs::exists(sub / "kept.mp4"));
}

TEST_F(HeldFiles, OnlyTheFilesRowsHoldAreDeletedOrOpened) {
    const auto key = places.home / ".ssh" / "id_rsa";
    write_file(key, "secret");
    const auto stray = m_root.path() / "stray.mp4";
    write_file(stray, "not a download");
    // A row that holds a link into a hidden folder of home.
    const auto trap = hold(m_root.path() / "trap.mp4");
    fs::create_symlink(key, trap);
    hold(m_root.path() / "other.mp4");

    for (const std::string& path : {key.string(), stray.string(), trap.string(), std::string("trap.mp4"),
                                    (m_root.path() / "gone.mp4").string(), std::string()}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(rejection([&] { delete_file(places, path); }), "forbidden path: " + path);
        EXPECT_EQ(rejection([&] { open_file(places, path); }), "forbidden path: " + path);
    }
    EXPECT_EQ(read_file(key), "secret");
    EXPECT_EQ(read_file(stray), "not a download");

    // The same file by another way, links followed, is the row's file.
    const auto film = hold(m_root.path() / "films" / "film.mp4");
    write_file(film, "film");
    fs::create_directory_symlink(m_root.path() / "films", m_root.path() / "link");
    delete_file(places, (m_root.path() / "link" / "film.mp4").string());
    EXPECT_FALSE(fs::exists(film));
    // Without a readable table nothing is a download.
    const auto held = hold(m_root.path() / "held.mp4");
    write_file(held, "h");
    places.rows = DownloadRows(m_root.path() / "absent.db");
    EXPECT_EQ(rejection([&] { delete_file(places, held.string()); }), "forbidden path: " + held.string());
    EXPECT_TRUE(fs::exists(held));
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

    // Writes a file that a downloads row holds.
    fs::path held(const fs::path& path, const std::string& content) {
        write_file(path, content);
        m_db.add("d" + std::to_string(++m_rows), "completed", path.string());
        return path;
    }

    static inline fs::path s_root;
    TempDir m_folder;
    corvane::test::DownloadsDatabase m_db{m_folder.path() / "database.db"};
    int m_rows = 0;
    const DownloadPlaces places{{}, {}, DownloadRows(m_db.file())};
};

TEST_F(OpenTest, OpensMediaFilesWithTheirDefaultApplication) {
    // Characters a command interpreter would act on must reach the app unchanged.
    const auto film = held(m_folder.path() / "a & b (1) 100%^ $x.mp4", "film");
    open_file(places, film.string());
    const auto series = held(m_folder.path() / "Episode.MKV", "ep");
    open_file(places, series.string());
    const std::string log = opened(2);
    EXPECT_NE(log.find(film.string() + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find(series.string() + "\n"), std::string::npos) << log;
}

TEST_F(OpenTest, RefusesWhatIsNotAMediaFile) {
    const auto script = held(m_folder.path() / "setup.sh", "#!/bin/sh\n");
    ::chmod(script.c_str(), 0755);
    const auto folder_like = m_folder.path() / "folder.mp4";
    fs::create_directory(folder_like);
    m_db.add("folder", "completed", folder_like.string());
    // A link named as a film that leads to the script.
    const auto disguised = m_folder.path() / "film.mp4";
    fs::create_symlink(script, disguised);
    m_db.add("disguised", "completed", disguised.string());
    m_db.add("gone", "completed", (m_folder.path() / "gone.mp4").string());

    for (const auto& path : {script, folder_like, disguised}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(rejection([&] { open_file(places, path.string()); }),
                  "Tipo de arquivo não suportado: " + path.string());
    }
    EXPECT_EQ(rejection([&] { open_file(places, (m_folder.path() / "gone.mp4").string()); }),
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
