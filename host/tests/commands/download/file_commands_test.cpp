#include "channel/command_error.hpp"
#include "commands/download/download_job.hpp"
#include "commands/download/file_commands.hpp"
#include "commands/download/install.hpp"
#include "support/loopback_server.hpp"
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

// A downloads table and the host's record in a folder of their own; a file
// counts as a download once the record holds it, whatever the rows say.
class HeldFiles : public ::testing::Test {
protected:
    HeldFiles() {
        places.home = m_root.path() / "home";
        places.rows = DownloadRows(m_db.file());
        places.record = DownloadRecord(m_root.path() / "config" / DOWNLOAD_RECORD_FILE);
        fs::create_directories(places.home);
    }
    // A file the host saved, with the row the page wrote for it.
    fs::path hold(const fs::path& path, const char* status = "completed") {
        EXPECT_EQ(places.record.add_files({path.string()}), 0);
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

TEST_F(HeldFiles, OnlyFilesTheHostSavedAreDeletedOrOpened) {
    const auto key = places.home / ".ssh" / "id_rsa";
    write_file(key, "secret");
    const auto thesis = places.home / "Documents" / "thesis.odt";
    write_file(thesis, "thesis");
    const auto stray = m_root.path() / "stray.mp4";
    write_file(stray, "not a download");
    // The page writes the table: completed rows naming files the host never saved.
    for (const auto& planted : {key, thesis, stray})
        m_db.add("planted " + planted.filename().string(), "completed", planted.string());
    // A saved film whose place a link into a hidden folder of home took since.
    const auto trap = hold(m_root.path() / "trap.mp4");
    fs::create_symlink(key, trap);
    hold(m_root.path() / "other.mp4");

    for (const std::string& path : {key.string(), thesis.string(), stray.string(), trap.string(),
                                    std::string("trap.mp4"), (m_root.path() / "gone.mp4").string(), std::string()}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(rejection([&] { delete_file(places, path); }), "forbidden path: " + path);
        EXPECT_EQ(rejection([&] { open_file(places, path); }), "forbidden path: " + path);
    }
    EXPECT_EQ(read_file(key), "secret");
    EXPECT_EQ(read_file(thesis), "thesis");
    EXPECT_EQ(read_file(stray), "not a download");

    // The same file by another way, links followed, is the saved file; so is
    // the saved name once its folder has moved behind a link.
    const auto film = hold(m_root.path() / "films" / "film.mp4");
    write_file(film, "film");
    fs::create_directory_symlink(m_root.path() / "films", m_root.path() / "link");
    delete_file(places, (m_root.path() / "link" / "film.mp4").string());
    EXPECT_FALSE(fs::exists(film));
    EXPECT_FALSE(places.record.holds_file(film.string()));
    const auto moved = hold(m_root.path() / "series" / "episode.mp4");
    write_file(moved, "episode");
    fs::rename(m_root.path() / "series", m_root.path() / "disk");
    fs::create_directory_symlink(m_root.path() / "disk", m_root.path() / "series");
    delete_file(places, moved.string());
    EXPECT_FALSE(fs::exists(m_root.path() / "disk" / "episode.mp4"));
    EXPECT_FALSE(places.record.holds_file(moved.string()));

    // Without the host's record nothing is a download, rows or not.
    const auto held = hold(m_root.path() / "held.mp4");
    write_file(held, "h");
    places.record = DownloadRecord(m_root.path() / "absent" / DOWNLOAD_RECORD_FILE);
    EXPECT_EQ(rejection([&] { delete_file(places, held.string()); }), "forbidden path: " + held.string());
    EXPECT_TRUE(fs::exists(held));
}

// The record keeps a path; the film is told from another file put there
// since by the identity the host noted when it finished the film.
TEST_F(HeldFiles, AnotherFileAtTheFilmsPathIsNeitherOpenedNorDeleted) {
    const auto noted = [&](const fs::path& film) {
        struct stat info {};
        EXPECT_EQ(::stat(film.c_str(), &info), 0);
        EXPECT_EQ(places.record.completed(film.string() + ".part", film.string(), FileIdentity::of(info)), 0);
        m_db.add("d" + std::to_string(++m_rows), "completed", film.string());
    };
    // Deleted outside the program, then another file saved under its name:
    // one of another size, one of the same size written at another time.
    const auto film = m_root.path() / "films" / "Film.mp4";
    write_file(film, "the film");
    noted(film);
    fs::remove(film);
    write_file(film, "the user's much longer file");
    const auto twin = m_root.path() / "films" / "Twin.mp4";
    write_file(twin, "the film");
    noted(twin);
    const auto earlier = fs::last_write_time(twin) - std::chrono::seconds(90);
    fs::remove(twin);
    write_file(twin, "the user");
    fs::last_write_time(twin, earlier);
    // The film's folder moved away and a link put in its place, to a folder
    // holding a file of the same name.
    const auto episode = m_root.path() / "series" / "Episode.mp4";
    write_file(episode, "the episode");
    noted(episode);
    fs::rename(m_root.path() / "series", m_root.path() / "moved");
    write_file(m_root.path() / "other" / "Episode.mp4", "the episode");
    fs::last_write_time(m_root.path() / "other" / "Episode.mp4", earlier);
    fs::create_directory_symlink(m_root.path() / "other", m_root.path() / "series");
    for (const auto& path : {film, twin, episode}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(rejection([&] { delete_file(places, path.string()); }), "forbidden path: " + path.string());
        EXPECT_EQ(rejection([&] { open_file(places, path.string()); }), "forbidden path: " + path.string());
    }
    EXPECT_EQ(read_file(film), "the user's much longer file");
    EXPECT_EQ(read_file(twin), "the user");
    EXPECT_EQ(read_file(m_root.path() / "other" / "Episode.mp4"), "the episode");

    // The film itself, moved with its folder to another place and reached
    // through a link, keeps what tells it apart.
    fs::remove(m_root.path() / "series");
    fs::create_directory_symlink(m_root.path() / "moved", m_root.path() / "series");
    delete_file(places, episode.string());
    EXPECT_FALSE(fs::exists(m_root.path() / "moved" / "Episode.mp4"));
    EXPECT_FALSE(places.record.holds_file(episode.string()));
}

// Films saved before the host kept its record: trusted once, and only where
// the page could remove files itself.
TEST_F(HeldFiles, TheFirstStartAdoptsCompletedFilmsOfTheDefaultFolderOnly) {
    places.default_folder = m_root.path() / "Downloads";
    const auto film = places.default_folder / "Film.mp4";
    const auto failed = places.default_folder / "Failed.mp4";
    const auto notes = places.default_folder / "notes.txt";
    const auto outside = m_root.path() / "Videos" / "Elsewhere.mkv";
    const auto thesis = places.home / "Documents" / "thesis.odt";
    const auto link = places.default_folder / "Link.mp4";
    for (const auto& file : {film, failed, notes, outside, thesis})
        write_file(file, "kept");
    fs::create_symlink(thesis, link);
    for (const auto& file : {film, notes, outside, thesis, link})
        m_db.add(file.filename().string(), "completed", file.string());
    m_db.add("failed", "failed", failed.string());

    ASSERT_FALSE(places.record.exists());
    adopt_earlier_downloads(places);
    EXPECT_TRUE(places.record.exists());
    for (const auto& refused : {failed, notes, outside, thesis, link}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(rejection([&] { delete_file(places, refused.string()); }), "forbidden path: " + refused.string());
    }
    for (const auto& file : {failed, notes, outside, thesis})
        EXPECT_EQ(read_file(file), "kept") << file;
    delete_file(places, film.string());
    EXPECT_FALSE(fs::exists(film));

    // Later starts trust no row.
    const auto later = places.default_folder / "Later.mp4";
    write_file(later, "planted");
    m_db.add("later", "completed", later.string());
    adopt_earlier_downloads(places);
    EXPECT_EQ(rejection([&] { delete_file(places, later.string()); }), "forbidden path: " + later.string());
    EXPECT_TRUE(fs::exists(later));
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

    // Writes a file as the host saved it, with its row.
    fs::path held(const fs::path& path, const std::string& content) {
        write_file(path, content);
        hold(path);
        return path;
    }
    void hold(const fs::path& path) {
        EXPECT_EQ(places.record.add_files({path.string()}), 0);
        m_db.add("d" + std::to_string(++m_rows), "completed", path.string());
    }

    static inline fs::path s_root;
    TempDir m_folder;
    corvane::test::DownloadsDatabase m_db{m_folder.path() / "database.db"};
    int m_rows = 0;
    const DownloadPlaces places{
        {}, {}, DownloadRows(m_db.file()), DownloadRecord(m_folder.path() / "config" / DOWNLOAD_RECORD_FILE),
        m_folder.path() / "config"};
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
    hold(folder_like);
    // A link named as a film that leads to the script.
    const auto disguised = m_folder.path() / "film.mp4";
    fs::create_symlink(script, disguised);
    hold(disguised);
    hold(m_folder.path() / "gone.mp4");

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

// A film saved through the command, then opened and deleted through the
// commands of the next start, as the downloads page does; a row the page
// wrote for a file the host never saved opens and deletes nothing.
TEST_F(OpenTest, ASavedFilmOpensAndDeletesAfterARestart) {
    corvane::test::LoopbackServer server;
    server->Get("/film.mp4",
                [](const httplib::Request&, httplib::Response& res) { res.set_content("film body", "video/mp4"); });
    server.start();
    const fs::path downloads = m_folder.path() / "Downloads";
    corvane::test::RecordingSink sink;
    std::string saved;
    {
        CommandTable commands;
        install_download_commands(commands, places);
        const Json args{{"url", server.url("/film.mp4")},
                        {"downloadId", "r1"},
                        {"folderPath", downloads.string()},
                        {"title", "Film"}};
        saved = commands.invoke("download_content", args, sink).get<std::string>();
    }
    ASSERT_EQ(read_file(saved), "film body");
    m_db.add("r1", "completed", saved);
    const auto planted = downloads / "Planted.mp4";
    write_file(planted, "planted");
    m_db.add("planted", "completed", planted.string());

    // The next start: the same files, read afresh, after its start-up steps.
    const DownloadPlaces next{
        {}, downloads, DownloadRows(m_db.file()), DownloadRecord(m_folder.path() / "config" / DOWNLOAD_RECORD_FILE),
        m_folder.path() / "config"};
    adopt_earlier_downloads(next);
    clean_interrupted_downloads(next);
    CommandTable commands;
    install_download_commands(commands, next);
    const auto call = [&](const char* command, const fs::path& path) {
        return rejection([&] { commands.invoke(command, Json{{"filePath", path.string()}}, sink); });
    };
    EXPECT_EQ(call("open_file", saved), "(answered)");
    EXPECT_EQ(opened(1), saved + "\n");
    EXPECT_EQ(call("delete_file", saved), "(answered)");
    EXPECT_FALSE(fs::exists(saved));
    for (const char* command : {"open_file", "delete_file"})
        EXPECT_EQ(call(command, planted), "forbidden path: " + planted.string()) << command;
    EXPECT_EQ(read_file(planted), "planted");
    EXPECT_EQ(read_file(log_path()), saved + "\n");
}

TEST(DefaultFolder, CrossesTheChannelUnchangedOrIsRefused) {
    // The channel carries text: a name that is not UTF-8 would reach the page as another folder.
    const struct {
        const char* home;
        bool refused;
    } cases[] = {
        {"/home/viewer", false},      {"/home/caf\xc3\xa9 \xe2\x98\x95", false},
        {"/tmp/\xff\xfe/home", true}, {"/home/a\xed\xa0\x80", true}, // a surrogate
        {"/home/a\xc3", true},                                       // cut short
    };
    corvane::test::NullSink sink;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.home);
        DownloadPlaces places;
        places.home = c.home;
        places.default_folder = places.home / "Downloads";
        CommandTable commands;
        install_download_commands(commands, places);
        Json answer;
        const auto refusal = rejection([&] { answer = commands.invoke("get_downloads_folder", Json(nullptr), sink); });
        if (c.refused) {
            EXPECT_EQ(refusal, "A pasta de downloads tem um nome que não é texto UTF-8 válido e não pode ser usada: "
                               "escolha outra pasta para os downloads");
        } else {
            EXPECT_EQ(refusal, "(answered)");
            EXPECT_EQ(answer, Json(std::string(c.home) + "/Downloads"));
        }
    }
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
