// The file service: text decoding, writes, and the path refusals.
#include "service_test_support.hpp"
#include "shell/services/dialog.hpp"
#include "shell/services/fs.hpp"
#include "shell/services/picked_paths.hpp"

#include <cstdlib>
#include <fstream>

#include <sys/stat.h>

using namespace corvane;
using namespace corvane::shell;

// Exercises the file commands against a temporary tree, checking both the answer and what is left
// on disk. A path is judged by where it leads: the app's download and data folders are open, and
// so is what the user picked, but the host's own config folder stays closed. Picks come from
// DialogService, which reads its answer from the file named by DIALOG_ANSWER_ENV, or straight from
// picked_paths(); FsService sees them without being handed the dialog. The variable and the answer
// file must therefore be in place before a dialog call. The decoding test needs none of this and
// works on plain strings.
TEST(Utf8Decoding, DropsTheMarkAndReplacesEachBadSubpart) {
    struct Case {
        // A std::string keeps its length, so the row with a zero byte in the middle is compared
        // over all 3 bytes instead of ending at the zero.
        std::string bytes;
        std::string text;
    } cases[] = {
        {"\xEF\xBB\xBF#EXTM3U", "#EXTM3U"},
        {"\xEF\xBB\xBF\xEF\xBB\xBFx", "\xEF\xBB\xBFx"}, // only one leading mark is dropped
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"\xC3", "\xEF\xBF\xBD"}, // truncated at the end
        {"\xE2\x82"
         "x",
         "\xEF\xBF\xBD"
         "x"},                                                    // one replacement for the maximal subpart
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // overlong: each byte
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // above U+10FFFF
        {"\xF0\x9F\x93\xBA tv", "\xF0\x9F\x93\xBA tv"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode_utf8_lossy(c.bytes), c.text) << testing::PrintToString(c.bytes);
}

// Every test starts with its own temporary tree and a service initialised over it. dir is declared
// first, so it is destroyed last, after the service that works inside it.
class FsServiceTest : public testing::Test {
protected:
    void SetUp() override {
        // The paths must be filled in before initialise, which receives them. Tests write straight
        // into download_dir and config_dir, so both have to exist once this has run.
        paths = test::paths_under(dir.path());
        service.initialise(ServiceEnv{paths, settings, nullptr});
    }
    test::TempDir dir;
    AppPaths paths;
    Json settings;
    FsService service;
};

TEST_F(FsServiceTest, ReadsTextFilesAsThePageNeedsThem) {
    const auto file = paths.download_dir / "list.m3u";
    // The unnamed stream closes at the end of the statement, so the bytes are on disk before the
    // service reads them. \xE9 is a lone lead byte followed by a line feed: it becomes one U+FFFD
    // and the line feed survives.
    std::ofstream(file, std::ios::binary) << "\xEF\xBB\xBF#EXTM3U\n#EXTINF:-1,Caf\xE9\nhttp://a/1\n";
    auto out = test::call(service, "read_text_file", Json{{"path", file.string()}});
    ASSERT_TRUE(out.ok) << out.text;
    EXPECT_EQ(out.value, "#EXTM3U\n#EXTINF:-1,Caf\xEF\xBF\xBD\nhttp://a/1\n");

    auto missing = test::call(service, "read_text_file", Json{{"path", (paths.download_dir / "nope.m3u").string()}});
    EXPECT_FALSE(missing.ok);
    // rfind with position 0 is a prefix test; the rest of the message is left open.
    EXPECT_EQ(missing.text.rfind("failed to open file at path: ", 0), 0u) << missing.text;
}

TEST_F(FsServiceTest, WritesTextAndBytesAndRemoves) {
    const auto text_file = paths.download_dir / "export.m3u";
    ASSERT_TRUE(
        test::call(service, "write_text_file", Json{{"path", text_file.string()}, {"contents", "#EXTM3U\n"}}).ok);
    // The second text is shorter on purpose. Writing 1 byte over the 8 already there without
    // truncating would leave "xEXTM3U\n" instead of "x".
    ASSERT_TRUE(test::call(service, "write_text_file", Json{{"path", text_file.string()}, {"contents", "x"}}).ok);
    EXPECT_EQ(test::call(service, "read_text_file", Json{{"path", text_file.string()}}).value, "x");

    const auto deb = paths.download_dir / "Corvane_Update_2.1.0.deb";
    // "AAEC/w==" is the bytes 00 01 02 FF.
    auto wrote = test::call(service, "write_file", Json{{"path", deb.string()}, {"data", "AAEC/w=="}});
    ASSERT_TRUE(wrote.ok) << wrote.text;
    // Read back directly, because read_text_file would turn the FF byte into U+FFFD. The expected
    // string needs its explicit length of 4, since its first byte is zero.
    std::ifstream in(deb, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, std::string("\x00\x01\x02\xFF", 4));
    EXPECT_FALSE(test::call(service, "write_file", Json{{"path", deb.string()}, {"data", "not base64!"}}).ok);

    EXPECT_EQ(test::call(service, "exists", Json{{"path", deb.string()}}).value, true);
    EXPECT_TRUE(test::call(service, "remove", Json{{"path", deb.string()}}).ok);
    EXPECT_EQ(test::call(service, "exists", Json{{"path", deb.string()}}).value, false);
    // Removing what is already gone is an error carrying the system's text, not a quiet success.
    auto again = test::call(service, "remove", Json{{"path", deb.string()}});
    EXPECT_FALSE(again.ok);
    EXPECT_NE(again.text.find("No such file or directory"), std::string::npos) << again.text;
}

TEST_F(FsServiceTest, RefusesParentComponentsBeforeTheScope) {
    const std::string traversal = "invalid args `path` for command `read_text_file`: cannot traverse directory, "
                                  "rewrite the path without the use of `../`";
    // "/a/.." and "../etc/passwd" are outside the scope as well, yet they get the traversal
    // message and not "forbidden path", which shows that the component check comes first.
    for (const std::string& path :
         {paths.download_dir.string() + "/../x", std::string("/a/.."), std::string("../etc/passwd")}) {
        auto out = test::call(service, "read_text_file", Json{{"path", path}});
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.text, traversal) << path;
    }
    // ".." inside a name is not a parent component.
    const auto dotted = paths.download_dir / "a..b.m3u";
    std::ofstream(dotted) << "ok";
    EXPECT_EQ(test::call(service, "read_text_file", Json{{"path", dotted.string()}}).value, "ok");

    // A relative path is refused as it stands, not resolved against the working directory.
    auto relative = test::call(service, "write_text_file", Json{{"path", "relative.txt"}, {"contents", ""}});
    EXPECT_EQ(relative.text, "forbidden path: relative.txt");
    auto missing = test::call(service, "write_text_file", Json{{"contents", ""}});
    EXPECT_EQ(missing.text,
              "invalid args `path` for command `write_text_file`: command write_text_file missing required key path");
}

TEST_F(FsServiceTest, BeyondTheAppsFoldersOnlyWhatTheUserPickedIsReachable) {
    const auto home = dir.path() / "home";
    std::filesystem::create_directories(home / ".ssh");
    std::filesystem::create_directories(home / "Lists");
    std::ofstream(home / ".ssh" / "id_ed25519") << "secret";
    std::ofstream(home / "Lists" / "news.m3u") << "#EXTM3U\n";
    std::ofstream(home / "Lists" / "other.m3u") << "#EXTM3U\n";
    const auto key = (home / ".ssh" / "id_ed25519").string();
    const auto list = (home / "Lists" / "news.m3u").string();
    const auto other = (home / "Lists" / "other.m3u").string();
    const auto planted = (home / ".bashrc").string();

    // The contents go along with every command, so one helper serves reads, writes and removes.
    // The refusal must repeat the path exactly as it was asked for.
    auto refused = [&](const std::string& command, const std::string& path) {
        auto out = test::call(service, command, Json{{"path", path}, {"contents", "x"}});
        EXPECT_FALSE(out.ok) << command << " " << path;
        EXPECT_EQ(out.text, "forbidden path: " + path);
    };
    refused("read_text_file", key);
    refused("read_text_file", list);
    refused("write_text_file", planted);
    refused("remove", key);
    // The key does exist, but exists fails instead of answering true, so the page learns nothing
    // about files outside its scope.
    refused("exists", key);
    refused("read_text_file", paths.config_dir.string() + "/database.db");
    // The refusal has to come before the file is opened, since opening it for writing would
    // already have created it.
    EXPECT_FALSE(std::filesystem::exists(planted));

    // What a dialog answers becomes reachable, and only that.
    DialogService dialog;
    const auto answer_file = dir.path() / "dialog-answer";
    ::setenv(DIALOG_ANSWER_ENV, answer_file.c_str(), 1);
    // Each pick replaces the previous answer, as the stream truncates the file. The line feed ends
    // the answer and is not part of the path that comes back.
    auto pick = [&](const std::string& command, const std::string& path, Json args = Json::object()) {
        std::ofstream(answer_file) << path << "\n";
        auto out = test::call(dialog, command, std::move(args));
        EXPECT_EQ(out.value, path);
    };
    pick("open", list);
    EXPECT_EQ(test::call(service, "read_text_file", Json{{"path", list}}).value, "#EXTM3U\n");
    // A picked file admits itself and not its folder: other.m3u lies right beside news.m3u.
    refused("read_text_file", other);
    const auto saved = (home / "Export" / "out.m3u8").string();
    std::filesystem::create_directories(home / "Export");
    // The file does not exist yet when it is chosen; the pick admits the path, and the write that
    // follows creates it.
    pick("save", saved);
    EXPECT_TRUE(test::call(service, "write_text_file", Json{{"path", saved}, {"contents", "#EXTM3U"}}).ok);
    // This name begins with the whole picked path, so it would pass if picks were compared as text
    // prefixes.
    refused("write_text_file", (home / "Export" / "out.m3u8.sh").string());
    // A picked folder admits what is inside it, not its neighbours.
    const auto folder = (home / "Films").string();
    std::filesystem::create_directories(folder);
    pick("open", folder, Json{{"directory", true}});
    EXPECT_TRUE(test::call(service, "mkdir", Json{{"path", folder + "/2026"}}).ok);
    // "FilmsX" starts with the same text as the picked "Films" but is a different folder, so the
    // match must end at a path separator.
    refused("mkdir", folder + "X");
    ::unsetenv(DIALOG_ANSWER_ENV);

    // Picks outlive the run, in a private file of the config folder that the page cannot write.
    const auto kept = paths.config_dir / PICKED_PATHS_FILE;
    struct stat st {};
    ASSERT_EQ(::stat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    refused("write_text_file", kept.string());
    // A second service over the same folders stands for the next run. The picked file and folder
    // still open, and the key that was never picked is still refused.
    FsService next;
    next.initialise(ServiceEnv{paths, settings, nullptr});
    EXPECT_EQ(test::call(next, "read_text_file", Json{{"path", list}}).value, "#EXTM3U\n");
    EXPECT_TRUE(test::call(next, "exists", Json{{"path", folder + "/2026"}}).value.get<bool>());
    EXPECT_FALSE(test::call(next, "read_text_file", Json{{"path", key}}).ok);
}

// The channel carries text: a path that is not UTF-8 would reach the page as another one, U+FFFD in
// place of its bytes, and a file written there would land where the user never chose.
TEST_F(FsServiceTest, AChoiceWhosePathIsNotUtf8IsRefusedAndOpensNothing) {
    // Linux file names are bytes, so a folder may be called FF FE although neither byte can occur
    // in UTF-8.
    const auto folder = dir.path() / "home" / "\xff\xfe";
    std::filesystem::create_directories(folder);
    DialogService dialog;
    const auto answer_file = dir.path() / "dialog-answer";
    ::setenv(DIALOG_ANSWER_ENV, answer_file.c_str(), 1);
    const std::pair<const char*, Json> choices[] = {
        {"open", Json{{"directory", true}}},
        {"open", Json::object()},
        {"save", Json::object()},
    };
    for (const auto& [command, args] : choices) {
        SCOPED_TRACE(command + args.dump());
        // The file name is plain ASCII; only the folder above it is not UTF-8. The check must
        // cover the whole path, not just its last part.
        std::ofstream(answer_file, std::ios::binary) << (folder / "film.mp4").string() << "\n";
        const auto out = test::call(dialog, command, args);
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.text,
                  "O caminho escolhido tem um nome que não é texto UTF-8 válido e não pode ser usado: escolha "
                  "outro");
    }
    ::unsetenv(DIALOG_ANSWER_ENV);
    // This is the path the page would send back had the choice been let through: FF and FE each
    // turned into U+FFFD. Neither this spelling nor the raw one may be written, and the checks
    // below make sure no such folder or file appeared.
    const auto replaced = (dir.path() / "home" / "\xef\xbf\xbd\xef\xbf\xbd").string();
    for (const auto& path : {(folder / "film.mp4").string(), replaced + "/film.mp4"})
        EXPECT_FALSE(test::call(service, "write_text_file", Json{{"path", path}, {"contents", "x"}}).ok) << path;
    EXPECT_FALSE(std::filesystem::exists(replaced));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

// Picking a folder above the host's own (home, say) opens the rest of it, never the
// database, the picks or the record of downloaded files, nor a link that leads there.
TEST_F(FsServiceTest, APickedFolderAboveTheHostsOwnLeavesItsFilesAlone) {
    std::ofstream(paths.config_dir / "download-files") << "record";
    std::ofstream(dir.path() / "config" / "other.txt") << "other";
    // The link sits in the downloads folder, which is open, but leads into the config folder, so
    // it must be judged by its target.
    std::filesystem::create_symlink(paths.config_dir, paths.download_dir / "host");
    DialogService dialog;
    const auto answer_file = dir.path() / "dialog-answer";
    ::setenv(DIALOG_ANSWER_ENV, answer_file.c_str(), 1);
    std::ofstream(answer_file) << dir.path().string() << "\n";
    ASSERT_EQ(test::call(dialog, "open", Json{{"directory", true}}).value, dir.path().string());
    ::unsetenv(DIALOG_ANSWER_ENV);

    // This read proves that the pick took effect, so the refusals below come from the rule for the
    // host's own folder and not from a missing pick.
    EXPECT_EQ(test::call(service, "read_text_file", Json{{"path", (dir.path() / "config" / "other.txt").string()}}).value,
              "other");
    const auto own = paths.config_dir.string();
    // The same files are reached by several spellings: directly, as the folder itself, through
    // ".." and through the link. The message is not compared because it differs; the ".." spelling
    // is refused for its parent component.
    for (const std::string& path : {own + "/download-files", own + "/" + PICKED_PATHS_FILE, own + "/database.db", own,
                                    own + "/../" + shell::APP_IDENTIFIER + "/download-files",
                                    (paths.download_dir / "host" / "download-files").string()}) {
        for (const char* command : {"read_text_file", "write_text_file", "remove", "exists"}) {
            auto out = test::call(service, command, Json{{"path", path}, {"contents", "x"}});
            EXPECT_FALSE(out.ok) << command << " " << path;
        }
    }
    // Writes and removes were tried on this file by three spellings, so its text shows that none
    // got through.
    std::ifstream in(paths.config_dir / "download-files");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "record");
}

// With home picked, no remove takes the host's folder away through the tree it walks:
// its parents, home, a link or a trailing slash leading above it. Siblings still go.
TEST_F(FsServiceTest, NoRemoveReachesTheHostsOwnFolder) {
    namespace fs = std::filesystem;
    const auto home = dir.path().string();
    // Admits the whole temporary tree directly, with no dialog. Every path below is then inside a
    // picked folder, and what is refused is refused for the host's folder alone.
    picked_paths().admit_folder(home);
    std::ofstream(paths.config_dir / "database.db") << "library";
    fs::create_directories(paths.config_dir / "webview" / "data");
    fs::create_directories(dir.path() / "config" / "other-app");
    const auto link = (paths.download_dir / "home").string();
    fs::create_symlink(home, link);
    fs::create_directories(paths.download_dir / "sub");
    // A relative target is read from the link's own folder: from sub, the first ".." gives the
    // downloads folder and the second gives the temporary root, so up + "/config" is the parent of
    // the host's folder.
    const auto up = (paths.download_dir / "sub" / "up").string();
    fs::create_symlink("../..", up);
    const auto own = paths.config_dir.string();
    // There are two kinds of refusal: a path at or inside the host's folder is "forbidden path",
    // while one that contains it gets this longer text, naming the path as it was given.
    const auto holds = [](const std::string& path) {
        return "cannot remove path: " + path +
               ", the program's own folder (its database, settings and web storage) is inside it";
    };
    struct Case {
        std::string path;
        // A parent of the host's folder is refused with this text even without recursive, rather
        // than being left to fail because it is not empty.
        bool recursive;
        std::string text;
    } refused[] = {
        {own, true, "forbidden path: " + own},
        {own + "/webview", true, "forbidden path: " + own + "/webview"},
        {home + "/config", true, holds(home + "/config")},
        {home + "/config", false, holds(home + "/config")},
        {home, true, holds(home)},
        {home + "/", true, holds(home + "/")},
        {link + "/config", true, holds(link + "/config")},
        {link + "/", true, holds(link + "/")}, // the slash walks the folder, not the link
        {up + "/config", true, holds(up + "/config")},
        {home + "/config/other-app/..", true,
         "invalid args `path` for command `remove`: cannot traverse directory, rewrite the path without the use of "
         "`../`"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.path + (c.recursive ? " recursive" : ""));
        const auto out = test::call(service, "remove", Json{{"path", c.path}, {"recursive", c.recursive}});
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.text, c.text);
        // Checked after every case, and with ASSERT, because once the database or the web storage
        // is gone the remaining rows would prove nothing.
        std::ifstream in(paths.config_dir / "database.db");
        ASSERT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "library");
        ASSERT_TRUE(fs::is_directory(paths.config_dir / "webview" / "data"));
    }

    // A link goes as a link, leaving what it leads to; a sibling folder goes whole.
    for (const auto& path : {link, up, home + "/config/other-app"}) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(test::call(service, "remove", Json{{"path", path}, {"recursive", true}}).ok);
        // symlink_status looks at the link itself. Plain exists on the path would follow it, and
        // so would report a link left dangling as gone.
        EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    }
    // Both links led to home, so a recursive remove that followed either one would have deleted
    // this file.
    EXPECT_TRUE(fs::exists(paths.config_dir / "database.db"));
}

// When the host reaches its folder through a link (~/.config on another disk), neither
// the link nor the folder it leads to may go.
TEST_F(FsServiceTest, NoRemoveCutsTheWayToTheHostsOwnFolder) {
    namespace fs = std::filesystem;
    const auto home = dir.path().string();
    fs::create_directories(dir.path() / "elsewhere" / APP_IDENTIFIER);
    std::ofstream(dir.path() / "elsewhere" / APP_IDENTIFIER / "database.db") << "library";
    fs::create_symlink(dir.path() / "elsewhere", dir.path() / "dotconfig");
    AppPaths linked = paths;
    // The service is given the path through the link, while the files really live under elsewhere.
    // Both places matter to it.
    linked.config_dir = dir.path() / "dotconfig" / APP_IDENTIFIER;
    FsService reached;
    reached.initialise(ServiceEnv{linked, settings, nullptr});
    picked_paths().admit_folder(home);

    // Removing dotconfig would delete no file but would leave config_dir leading nowhere; removing
    // elsewhere would take the files themselves. Both are refused, although a link is normally
    // removed as a link.
    for (const auto& path : {home + "/dotconfig", home + "/elsewhere"}) {
        for (bool recursive : {false, true}) {
            SCOPED_TRACE(path + (recursive ? " recursive" : ""));
            const auto out = test::call(reached, "remove", Json{{"path", path}, {"recursive", recursive}});
            EXPECT_FALSE(out.ok);
            EXPECT_EQ(out.text, "cannot remove path: " + path +
                                    ", the program's own folder (its database, settings and web storage) is inside it");
        }
    }
    EXPECT_TRUE(fs::is_symlink(dir.path() / "dotconfig"));
    // This path goes through the link, so it holds only if the link and the folder behind it are
    // both still there.
    EXPECT_TRUE(fs::exists(linked.config_dir / "database.db"));
}

// Links inside the scope are judged by where they lead, for every command that takes a path.
TEST_F(FsServiceTest, ALinkCountsWhereItLeads) {
    namespace fs = std::filesystem;
    const auto outside = dir.path() / "outside";
    fs::create_directories(outside / "docs");
    std::ofstream(outside / "secret.txt") << "secret";
    std::ofstream(outside / "docs" / "a.txt") << "a";
    std::ofstream(paths.download_dir / "list.m3u") << "#EXTM3U\n";
    const auto in = [&](const std::string& name) { return (paths.download_dir / name).string(); };
    fs::create_symlink(outside / "secret.txt", in("secret-link"));
    fs::create_symlink("../outside/secret.txt", in("relative-link"));
    fs::create_symlink(outside / "docs", in("docs-link"));
    // The target does not exist, so there is nothing to resolve fully; a write that followed the
    // link would create planted.sh outside the scope.
    fs::create_symlink(outside / "planted.sh", in("dangling-out"));
    // Dangling, with a ".." in the part that does not exist: the kernel would refuse it, so do we.
    fs::create_symlink(paths.download_dir / "missing" / ".." / ".." / "outside" / "planted.sh", in("dotted-out"));
    fs::create_symlink(paths.download_dir / "list.m3u", in("list-link"));
    fs::create_symlink(paths.data_dir, in("data-link"));
    fs::create_symlink(paths.download_dir / "later.m3u", in("dangling-in"));
    // A link may be made before its target exists, which lets the two point at each other. The
    // pair never resolves to a real place, so reading it is refused.
    fs::create_symlink(in("loop-b"), in("loop-a"));
    fs::create_symlink(in("loop-a"), in("loop-b"));

    struct Case {
        const char* command;
        std::string path;
    } refused[] = {
        {"read_text_file", in("secret-link")},
        {"read_text_file", in("relative-link")},
        {"read_text_file", in("docs-link/a.txt")},
        {"read_text_file", in("loop-a")},
        {"write_text_file", in("secret-link")},
        {"write_text_file", in("docs-link/new.txt")},
        {"write_file", in("dangling-out")},
        {"write_file", in("dotted-out")},
        {"mkdir", in("docs-link/sub")},
        {"exists", in("docs-link/a.txt")},
        {"exists", in("secret-link")},
        {"remove", in("secret-link")},
        {"remove", in("docs-link/a.txt")},
        {"remove", in("docs-link")},
    };
    for (const auto& c : refused) {
        // All commands get the same set of arguments, so one loop serves them. The base64 "eA=="
        // is the single byte "x".
        auto out = test::call(service, c.command,
                              Json{{"path", c.path}, {"contents", "x"}, {"data", "eA=="}, {"recursive", true}});
        EXPECT_FALSE(out.ok) << c.command << " " << c.path;
        // The message names the link that was asked for and does not reveal where it leads.
        EXPECT_EQ(out.text, "forbidden path: " + c.path) << c.command;
    }
    std::ifstream secret(outside / "secret.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(secret), {}), "secret");
    EXPECT_TRUE(fs::exists(outside / "docs" / "a.txt"));
    EXPECT_FALSE(fs::exists(outside / "docs" / "new.txt"));
    EXPECT_FALSE(fs::exists(outside / "docs" / "sub"));
    EXPECT_FALSE(fs::exists(outside / "planted.sh"));
    // Here the target is out of reach, so remove refuses the link as well, although the link
    // itself lies in the downloads folder.
    EXPECT_TRUE(fs::is_symlink(in("secret-link")));

    // Links that stay inside work as their targets would.
    EXPECT_EQ(test::call(service, "read_text_file", Json{{"path", in("list-link")}}).value, "#EXTM3U\n");
    EXPECT_TRUE(
        test::call(service, "write_text_file", Json{{"path", in("data-link/notes.txt")}, {"contents", "n"}}).ok);
    EXPECT_TRUE(fs::exists(paths.data_dir / "notes.txt"));
    // The target is missing but would lie in the downloads folder, so the write is admitted and
    // creates later.m3u behind the link.
    EXPECT_TRUE(test::call(service, "write_text_file", Json{{"path", in("dangling-in")}, {"contents", "#EXTM3U"}}).ok);
    EXPECT_TRUE(fs::exists(paths.download_dir / "later.m3u"));
    // Inside the scope a missing file is an ordinary answer of false, unlike the refusals above.
    EXPECT_EQ(test::call(service, "exists", Json{{"path", in("data-link/nothing")}}).value, false);
    // Removing a link removes the link, not what it points to.
    EXPECT_TRUE(test::call(service, "remove", Json{{"path", in("list-link")}}).ok);
    EXPECT_FALSE(fs::is_symlink(in("list-link")));
    EXPECT_TRUE(fs::exists(paths.download_dir / "list.m3u"));
}

// The downloads folder or a picked folder may itself be a link: their real places stay reachable.
TEST_F(FsServiceTest, FoldersReachedThroughLinksStayReachable) {
    namespace fs = std::filesystem;
    const auto disk = dir.path() / "disk";
    fs::create_directories(disk / "Downloads");
    fs::create_directories(disk / "Lists");
    std::ofstream(disk / "Downloads" / "film.nfo") << "nfo";
    std::ofstream(disk / "Lists" / "news.m3u") << "#EXTM3U\n";
    // The link is made before its target, which the next lines create, so the refusal below
    // concerns a real file.
    fs::create_symlink(dir.path() / "outside-file", disk / "Downloads" / "escape");
    std::ofstream(dir.path() / "outside-file") << "x";

    AppPaths linked = paths;
    linked.download_dir = dir.path() / "Downloads-link";
    fs::create_symlink(disk / "Downloads", linked.download_dir);
    FsService other;
    other.initialise(ServiceEnv{linked, settings, nullptr});
    // The scope must hold for both spellings of the folder: the link it was configured with and
    // the real place on disk.
    for (const auto& path : {linked.download_dir / "film.nfo", disk / "Downloads" / "film.nfo"})
        EXPECT_EQ(test::call(other, "read_text_file", Json{{"path", path.string()}}).value, "nfo") << path;
    // Being reached through an admitted link does not open the links inside: this one leads out of
    // the real downloads folder.
    const auto escape = (linked.download_dir / "escape").string();
    EXPECT_EQ(test::call(other, "read_text_file", Json{{"path", escape}}).text, "forbidden path: " + escape);

    fs::create_symlink(disk / "Lists", dir.path() / "Lists-link");
    DialogService dialog;
    const auto answer_file = dir.path() / "dialog-answer";
    std::ofstream(answer_file) << (dir.path() / "Lists-link").string() << "\n";
    ::setenv(DIALOG_ANSWER_ENV, answer_file.c_str(), 1);
    EXPECT_TRUE(test::call(dialog, "open", Json{{"directory", true}}).ok);
    ::unsetenv(DIALOG_ANSWER_ENV);
    // The pick named the link, and the file behind it really lives in disk/Lists, so the folder's
    // real place must have been admitted too.
    EXPECT_EQ(
        test::call(other, "read_text_file", Json{{"path", (dir.path() / "Lists-link" / "news.m3u").string()}}).value,
        "#EXTM3U\n");
}
