/*
 * Tests the SQL service from outside: calls go in as the shell would send them, with a page number
 * and a window label, and answers come back through futures, while a second SQLite connection
 * looks at the file independently. The first part covers starting: creating, migrating and the
 * causes reported when that fails. The next parts cover what page statements may do, their order
 * on the one connection, and how a select is abandoned or a whole page ends. The last part joins
 * the service to the HTTP service, whose bodies statements read and write and whose byte count
 * they share. Many tests queue work behind a very long select, so the order of sending is part of
 * what they check.
 */
#include "app/migrations.hpp"
#include "service_test_support.hpp"
#include "shell/services/fs.hpp"
#include "shell/services/http.hpp"
#include "shell/services/sql.hpp"
#include "shell/services/sql_connection.hpp"
#include "shell/services/sql_error.hpp"
#include "support/files.hpp"
#include "support/loopback_server.hpp"
#include "support/recording_sink.hpp"
#include "support/temp_dir.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sched.h>
#include <sqlite3.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using corvane::Json;
using corvane::Reply;
using corvane::shell::Migration;
using corvane::shell::SqlService;
namespace fs = std::filesystem;

namespace {

// The start-up setting that names the database to open; the tests' calls then use the same
// address.
const Json PRELOAD = Json{{"preload", Json::array({"sqlite:database.db"})}};
constexpr const char* DB = "sqlite:database.db";

// `text` holds JSON when `ok` is true and the rejection otherwise, so `json()` is meant for
// successful answers and throws on a plain error text.
struct Answer {
    bool ok = false;
    std::string text;
    Json json() const { return Json::parse(text); }
};

unsigned mode_of(const fs::path& path) {
    // Zeroed first, so a file that does not exist reads as mode 0 and fails the comparison with
    // 0600 or 0700.
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

// A second, independent connection for looking at the file.
struct Peek {
    sqlite3* db = nullptr;
    // Opened without SQLITE_OPEN_CREATE: looking for a database that is missing must not make one.
    explicit Peek(const fs::path& file) { sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr); }
    ~Peek() { sqlite3_close_v2(db); }
    // Gives rows separated by ";" and columns by ",", with NULL spelled out, so that a whole
    // result compares as one text: two rows of two columns read "1,a;2,NULL". A query that cannot
    // be prepared gives its error instead.
    std::string text(const char* sql) {
        sqlite3_stmt* stmt = nullptr;
        std::string out;
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK) {
            for (bool first = true; sqlite3_step(stmt) == SQLITE_ROW; first = false) {
                if (!first)
                    out += ";";
                for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                    if (c)
                        out += ",";
                    auto* t = sqlite3_column_text(stmt, c);
                    out += t ? reinterpret_cast<const char*>(t) : "NULL";
                }
            }
        } else {
            out = std::string("error: ") + sqlite3_errmsg(db);
        }
        sqlite3_finalize(stmt);
        return out;
    }
    // The assertion ends this method alone, not the test that called it; the failure is still
    // recorded there.
    void exec(const char* sql) { ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql; }
    // The outcome of a write, without waiting for a lock another connection holds.
    std::string write(const char* sql) {
        return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK ? "ok" : sqlite3_errmsg(db);
    }
};

// Gives each test a private config folder and helpers that start a service on it. Starting again
// on the same folder plays a restart of the program, so tests call `on_exit` before they look at
// the file or open it anew.
class SqlServiceTest : public ::testing::Test {
protected:
    fs::path config_dir() const { return m_temp.path() / "config" / "com.halbryn.dev"; }
    fs::path db_file() const { return config_dir() / "database.db"; }

    std::unique_ptr<SqlService> open(std::vector<Migration> list = corvane::migrations(),
                                     corvane::shell::SqlLimits limits = {}) {
        // A start that fails throws from `open_preloaded`, so the caller gets either an opened
        // service or a `StartupError`.
        auto service = corvane::shell::make_sql_service(std::move(list), limits);
        service->open_preloaded(config_dir(), PRELOAD);
        return service;
    }

    // The start-up text, or "" when it opened.
    std::string startup_error(std::vector<Migration> list = corvane::migrations()) {
        return startup_failure(std::move(list)).text;
    }

    struct Failure {
        std::string text;
        corvane::shell::StartupCause cause = corvane::shell::StartupCause::other;
        fs::path place;
        corvane::shell::PlaceFacts facts;
    };
    // What a start that failed tells the user about: the cause and the file.
    Failure startup_failure(std::vector<Migration> list = corvane::migrations()) {
        // A start that works is shut down at once and gives an empty text, so the caller can go on
        // to change or inspect the file.
        try {
            auto service = open(std::move(list));
            service->on_exit();
            return {};
        } catch (const corvane::shell::StartupError& e) {
            return {e.what(), e.cause(), e.place(), e.facts()};
        }
    }

    // Sends a call as the shell would, without waiting.
    std::future<Answer> send(SqlService& service, std::string_view command, Json args,
                             std::string_view window = "main") {
        // Owned by the reply's callback too, because the answer may come from the database's
        // thread after this method has returned.
        auto promise = std::make_shared<std::promise<Answer>>();
        auto future = promise->get_future();
        Reply reply([promise](bool ok, std::string text) { promise->set_value({ok, std::move(text)}); });
        // The sink and the context end with this method, while the answer may still be
        // outstanding; the promise held by the reply is what carries it to the test.
        corvane::test::NullSink events;
        corvane::shell::CallContext ctx{std::string(window), events, nullptr, m_page};
        EXPECT_TRUE(service.handle(command, std::move(args), reply, ctx)) << command;
        return future;
    }

    Answer call(SqlService& service, std::string_view command, Json args, std::string_view window = "main") {
        auto future = send(service, command, std::move(args), window);
        // A limit on the wait turns a lost answer into a failure of this test instead of a run
        // that hangs; the empty `Answer` then has `ok` false.
        if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "call left pending";
            return {};
        }
        return future.get();
    }

    // The short form for the database opened at start. It sends no ticket and no body, so such a
    // select is an ordinary one that a page cannot abandon by number.
    Answer sql(SqlService& service, std::string_view command, const std::string& query, Json values = Json::array()) {
        return call(service, command, Json{{"db", DB}, {"query", query}, {"values", std::move(values)}});
    }

    // The page the calls come from; a test moves on to the next as a reload would.
    std::uint64_t m_page = 0;
    corvane::test::TempDir m_temp;
};

// ---- Creating and migrating ------------------------------------------------

TEST_F(SqlServiceTest, FreshStartCreatesAPrivateMigratedWalDatabase) {
    auto service = open();
    EXPECT_EQ(mode_of(config_dir()), 0700u);
    EXPECT_EQ(mode_of(db_file()), 0600u);
    ASSERT_TRUE(sql(*service, "execute", "INSERT INTO playlists (id, name, type) VALUES ('p', 'n', 'xtream')").ok);
    // The companions of the write-ahead log exist while the connection is open.
    EXPECT_EQ(mode_of(db_file().string() + "-wal"), 0600u);
    // Checked while the service is open, since a last connection that closes removes both
    // companions.
    EXPECT_EQ(mode_of(db_file().string() + "-shm"), 0600u);

    Peek peek(db_file());
    EXPECT_EQ(peek.text("PRAGMA journal_mode"), "wal");
    // Seven rows, for the versions 1 and 3 to 8; there is no version 2 in the list. Each row must
    // be marked as successful and hold a checksum of 48 bytes.
    EXPECT_EQ(peek.text("SELECT version, success, length(checksum), execution_time >= 0 FROM schema_migrations "
                        "ORDER BY version"),
              "1,1,48,1;3,1,48,1;4,1,48,1;5,1,48,1;6,1,48,1;7,1,48,1;8,1,48,1");
    // The tables whose names begin with `content_search_` are made by FTS5 for its index, and
    // `sqlite_sequence` by SQLite for AUTOINCREMENT columns.
    EXPECT_EQ(peek.text("SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master WHERE type = 'table' "
                        "ORDER BY name)"),
              "categories content content_search content_search_config content_search_data content_search_idx "
              "downloads episode_progress favorites movie_progress playlists recently_viewed schema_migrations "
              "sqlite_sequence watched_episodes");
}

TEST_F(SqlServiceTest, SecondStartAppliesNothing) {
    open()->on_exit();
    std::string before;
    {
        // The block ends the second connection before the next start, so that start finds the file
        // as a real one would.
        Peek peek(db_file());
        before = peek.text("SELECT * FROM schema_migrations ORDER BY version");
    }
    open()->on_exit();
    Peek peek(db_file());
    // The rows hold the time of installation and the duration, so equal texts show that no
    // migration was run or recorded a second time.
    EXPECT_EQ(peek.text("SELECT * FROM schema_migrations ORDER BY version"), before);
}

TEST_F(SqlServiceTest, CatchesUpFromAPartialHistory) {
    // A database that knows only version 1 gets 3 to 8, in order.
    auto list = corvane::migrations();
    // The first start is given the list's first migration alone; the second gets the full list and
    // must add what is missing.
    open({list.front()})->on_exit();
    open()->on_exit();
    Peek peek(db_file());
    EXPECT_EQ(peek.text("SELECT group_concat(version) FROM (SELECT version FROM schema_migrations ORDER BY rowid)"),
              "1,3,4,5,6,7,8");
}

// Runs the migrations' SQL directly, which leaves the tables but no record of them. A start must
// then get through the same statements again, with the tables already there, and write the record.
TEST_F(SqlServiceTest, TablesMadeByHandGetTheirBookkeeping) {
    fs::create_directories(config_dir());
    {
        Peek peek(db_file());
        // Peek's own open cannot create the file, so its handle is replaced here by one that may.
        // The new handle is stored in the same field and is closed by the destructor as usual.
        sqlite3_close_v2(peek.db);
        sqlite3_open_v2(db_file().c_str(), &peek.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        for (const auto& m : corvane::migrations())
            peek.exec(m.sql.c_str());
    }
    EXPECT_EQ(startup_error(), "");
    Peek peek(db_file());
    // One row for each migration in the list.
    EXPECT_EQ(peek.text("SELECT count(*) FROM schema_migrations"), "7");
}

TEST_F(SqlServiceTest, StartupFailuresCarryTheirTexts) {
    auto modified = corvane::migrations();
    // A single added space leaves the meaning alone but changes the text. Index 1 is version 3, as
    // the versions run 1, 3, 4 and so on, and that is the number the expected message names.
    modified[1].sql += " ";
    auto broken = corvane::migrations();
    // The first statement of this migration works and the second fails, which lets the end of the
    // test check that the created table was taken back.
    broken.push_back({9, "broken", "CREATE TABLE t9 (a); INSERT INTO nowhere VALUES (1);"});

    using Cause = corvane::shell::StartupCause;
    struct Case {
        const char* name;
        std::function<void()> prepare; // runs after a good first start
        std::vector<Migration> list;
        std::string error;
        Cause cause;
    };
    // Gives back a step that runs `sql` on the file through a connection of its own. It captures
    // the pointer, which is fine for the string literals passed here.
    const auto bookkeeping = [this](const char* sql) {
        return [this, sql] {
            Peek peek(db_file());
            peek.exec(sql);
        };
    };
    // An unknown version below the newest known one means the history was changed, while one above
    // it, 9 against 8, means a newer program used the file. With rows 4 and 5 both marked as
    // unfinished, the lower one is reported.
    const Case cases[] = {
        {"unknown version 2",
         bookkeeping("INSERT INTO schema_migrations VALUES (2, 'x', CURRENT_TIMESTAMP, 1, x'00', 0)"),
         corvane::migrations(), "migration 2 was previously applied but is missing in the resolved migrations",
         Cause::changed},
        {"unknown version 9",
         bookkeeping("INSERT INTO schema_migrations VALUES (9, 'x', CURRENT_TIMESTAMP, 1, x'00', 0)"),
         corvane::migrations(), "migration 9 was previously applied but is missing in the resolved migrations",
         Cause::newer},
        {"changed text", [] {}, modified, "migration 3 was previously applied but has been modified", Cause::changed},
        {"partial row", bookkeeping("UPDATE schema_migrations SET success = 0 WHERE version IN (4, 5)"),
         corvane::migrations(), "migration 4 is partially applied; fix and remove row from `schema_migrations` table",
         Cause::changed},
        {"failing statement", [] {}, broken,
         "while executing migration 9: error returned from database: (code: 1) no such table: nowhere",
         Cause::changed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new, good database, so the damage done by one cannot explain the
        // failure of the next.
        fs::remove_all(config_dir());
        ASSERT_EQ(startup_error(), "");
        c.prepare();
        const auto failure = startup_failure(c.list);
        EXPECT_EQ(failure.text, c.error);
        EXPECT_EQ(failure.cause, c.cause);
        EXPECT_EQ(failure.place, db_file());
    }
    // The failed migration was rolled back as a whole.
    Peek peek(db_file());
    // The file still belongs to the last case, the failing statement: its first statement had
    // created t9, and neither that table nor a row for version 9 is left.
    EXPECT_EQ(peek.text("SELECT count(*) FROM sqlite_master WHERE name = 't9'"), "0");
    EXPECT_EQ(peek.text("SELECT count(*) FROM schema_migrations"), "7");
}

TEST_F(SqlServiceTest, FilesThatCannotBeDatabasesStopStartup) {
    using Cause = corvane::shell::StartupCause;
    fs::create_directories(config_dir());
    // Long enough to hold SQLite's 100-byte header, and without its signature.
    std::ofstream(db_file()) << std::string(200, 'x');
    auto failure = startup_failure();
    EXPECT_EQ(failure.text, "error returned from database: (code: 26) file is not a database");
    EXPECT_EQ(failure.cause, Cause::not_a_database);
    EXPECT_EQ(failure.place, db_file());

    fs::remove(db_file());
    // A folder in the file's place cannot be opened as a database, which is a different code and
    // cause from a file with the wrong content.
    fs::create_directory(db_file());
    failure = startup_failure();
    EXPECT_EQ(failure.text, "error returned from database: (code: 14) unable to open database file");
    EXPECT_EQ(failure.cause, Cause::unreadable);
    EXPECT_EQ(failure.place, db_file());

    // The config folder's parent is a plain file.
    fs::remove_all(m_temp.path() / "config");
    std::ofstream(m_temp.path() / "config") << "x";
    failure = startup_failure();
    // Just the start of the text is compared; what follows comes from the system's own message.
    EXPECT_EQ(failure.text.rfind("Couldn't create app config dir: ", 0), 0u);
    EXPECT_EQ(failure.cause, Cause::data_folder);
    // The place is the folder that was to be made, although the obstacle is its parent.
    EXPECT_EQ(failure.place, config_dir());

    auto service = corvane::shell::make_sql_service(corvane::migrations());
    try {
        // An empty path stands for a missing config folder and must be refused before anything is
        // created in the working directory.
        service->open_preloaded("", PRELOAD);
        ADD_FAILURE() << "opened without a config folder";
    } catch (const corvane::shell::StartupError& e) {
        EXPECT_STREQ(e.what(), "No App config path was found!");
        EXPECT_EQ(e.cause(), Cause::no_data_folder);
    }
}

// Runs as another user for its lifetime: the test may run as root, who may
// write any file whatever its mode, and the users this is about are not.
class AsUser {
public:
    explicit AsUser(uid_t user) : m_active(::geteuid() == 0 && user != 0) {
        // The group is changed first: once the effective user is no longer root, the process may
        // not change its group. The destructor takes the opposite order for the same reason.
        if (m_active && (::setegid(user) != 0 || ::seteuid(user) != 0))
            ADD_FAILURE() << "cannot switch to user " << user;
    }
    ~AsUser() {
        // Going on as the wrong user would falsify the tests that follow, and a destructor cannot
        // report a failure to its caller, so the process stops.
        if (m_active && (::seteuid(0) != 0 || ::setegid(0) != 0))
            std::abort();
    }
    AsUser(const AsUser&) = delete;
    AsUser& operator=(const AsUser&) = delete;

private:
    // False when the process is not root or when the user asked for is 0; the object then does
    // nothing on either end.
    bool m_active;
};

// The immutable flag (chattr +i), which root may set and which holds for root too.
bool set_immutable(const fs::path& file, bool on) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    // The flags were read first so that the file's others are kept. If that reading failed,
    // nothing is written, as the value would then be built on 0.
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
}

TEST_F(SqlServiceTest, AFileThatCannotBeWrittenStopsStartupAndIsLeftAsItWas) {
    // SQLite opens such a file read-only without a word, and every save of
    // the page then failed with "(code: 8) attempt to write a readonly database".
    using Cause = corvane::shell::StartupCause;
    // As root the test acts as user 65534; otherwise it stays the user it is, and handing the
    // files to that user changes nothing.
    const uid_t nobody = ::geteuid() == 0 ? 65534 : ::geteuid();
    struct Case {
        const char* name;
        mode_t mode;
        bool immutable;
    };
    const Case cases[] = {
        {"the user's own file at 0444", 0444, false},
        {"an immutable file at 0600", 0600, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_temp.path() / "config");
        open()->on_exit();
        // The folders go to the same user as the file, so the file itself is the single obstacle;
        // otherwise the start could fail on the folder and report another cause.
        for (const auto& path : {m_temp.path(), m_temp.path() / "config", config_dir(), db_file()})
            ASSERT_EQ(::lchown(path.c_str(), nobody, nobody), 0) << path;
        ASSERT_EQ(::chmod(db_file().c_str(), c.mode), 0);
        // Set last: an immutable file refuses a change of mode or owner, so both have to be done
        // before.
        if (c.immutable && !set_immutable(db_file(), true)) {
            // Only root may set it; run as a user, the mode's case is the one that matters.
            if (::geteuid() == 0)
                ADD_FAILURE() << "cannot set the immutable flag on " << db_file();
            continue;
        }
        const auto before = corvane::test::read_file(db_file());
        Failure failure;
        {
            // Lives in its own block, so that root is back before the flag is cleared below.
            AsUser user(nobody);
            failure = startup_failure();
        }
        // Cleared before the checks, so that a failed expectation cannot leave a file that the
        // next round or the cleanup is unable to remove.
        if (c.immutable)
            set_immutable(db_file(), false);
        EXPECT_EQ(failure.cause, Cause::unwritable);
        EXPECT_EQ(failure.place, db_file());
        // The two obstacles give different system errors: a mode without write permission gives
        // EACCES, 13, and the immutable flag gives EPERM, 1.
        EXPECT_EQ(failure.text, "the database file cannot be written: " + db_file().string() + ": " +
                                    (c.immutable ? "Operation not permitted (os error 1)"
                                                 : "Permission denied (os error 13)"));
        // Its mode and bytes as they were, and no companion made beside it.
        EXPECT_EQ(mode_of(db_file()), static_cast<unsigned>(c.mode));
        EXPECT_EQ(corvane::test::read_file(db_file()), before);
        EXPECT_FALSE(fs::exists(db_file().string() + "-wal"));
        EXPECT_FALSE(fs::exists(db_file().string() + "-shm"));
    }
}

// Two steps are tested apart: a SQLite code is first turned into a cause, and that cause is then
// refined with the system error and given a place.
TEST(StartupCause, SqliteCodesAreJudgedAtThePlace) {
    using Cause = corvane::shell::StartupCause;
    namespace sql = corvane::shell::sql;
    // Extended codes matter where they tell more than the plain one: SQLITE_READONLY is about the
    // file, SQLITE_READONLY_DIRECTORY about its folder. SQLITE_ERROR says nothing about the file,
    // so the fallback passed as second argument comes back.
    const struct {
        int code;
        Cause cause;
    } codes[] = {
        {SQLITE_NOTADB, Cause::not_a_database},
        {SQLITE_CORRUPT, Cause::not_a_database},
        {SQLITE_READONLY, Cause::unwritable},
        {SQLITE_READONLY_DIRECTORY, Cause::folder_unwritable},
        {SQLITE_CANTOPEN, Cause::unreadable},
        {SQLITE_PERM, Cause::unreadable},
        {SQLITE_IOERR_SHMSIZE, Cause::unreadable},
        {SQLITE_FULL, Cause::disk_full},
        {SQLITE_ERROR, Cause::changed},
    };
    for (const auto& c : codes) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(sql::startup_cause(c.code, Cause::changed), c.cause);
    }

    // On a disk with room, in a folder the test may write: only the errno SQLite saw can tell a full disk.
    corvane::test::TempDir temp;
    const auto file = temp.path() / "database.db";
    // `judged` is the cause after the system error was considered. ENOSPC and EDQUOT turn an
    // unreadable file into a full disk, while a file that is not a database stays one whatever the
    // error. Faults of the file name the file; a full disk and an unwritable folder name the
    // folder.
    const struct {
        Cause cause;
        int os_error;
        Cause judged;
        fs::path place;
    } places[] = {
        {Cause::unreadable, 0, Cause::unreadable, file},
        {Cause::unreadable, EACCES, Cause::unreadable, file},
        {Cause::unreadable, ENOSPC, Cause::disk_full, temp.path()},
        {Cause::unreadable, EDQUOT, Cause::disk_full, temp.path()},
        {Cause::disk_full, 0, Cause::disk_full, temp.path()},
        {Cause::folder_unwritable, 0, Cause::folder_unwritable, temp.path()},
        {Cause::not_a_database, ENOSPC, Cause::not_a_database, file},
    };
    for (const auto& c : places) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.cause)) + " errno " + std::to_string(c.os_error));
        const auto e = sql::startup_error("text", c.cause, file, c.os_error);
        EXPECT_STREQ(e.what(), "text");
        EXPECT_EQ(e.cause(), c.judged);
        EXPECT_EQ(e.place(), c.place);
        if (c.judged == Cause::disk_full) {
            // The disk is named by its mount point, the highest folder on its device.
            struct stat at {
            }, above{};
            ASSERT_FALSE(e.facts().mount.empty());
            ::stat(e.facts().mount.c_str(), &at);
            ::stat(e.facts().mount.parent_path().c_str(), &above);
            // For "/" the parent is the folder itself, so the devices could not differ; that case
            // is let through by name.
            EXPECT_TRUE(e.facts().mount == "/" || at.st_dev != above.st_dev) << e.facts().mount;
            // The mount point must be a leading part of the temporary folder's path, or it would
            // name some other disk.
            EXPECT_EQ(temp.path().string().rfind(e.facts().mount.string(), 0), 0u) << e.facts().mount;
            EXPECT_GT(e.facts().free_bytes, 0u);
        }
    }
}

// Runs `body` in a child process with a mount namespace of its own, in which
// `where` is a new tmpfs of `bytes`, and answers what the body answered.
// Nothing when no such namespace may be made here.
std::optional<std::string> on_small_disk(const fs::path& where, std::size_t bytes,
                                         const std::function<std::string()>& body) {
    // The pipe carries the body's answer out of the child. An expectation that failed inside the
    // child would be lost to the test's process, so bodies return text and the caller checks it.
    int out[2];
    if (::pipe(out) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        // Stands for "no namespace was made". It stays in place if one of the three system calls
        // below fails and is replaced once the body has run.
        std::string answer = "\x01";
        const std::string size = "size=" + std::to_string(bytes) + ",mode=0755";
        // Private first: the tmpfs must not show in the test's own namespace.
        if (::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            ::mount("tmpfs", where.c_str(), "tmpfs", 0, size.c_str()) == 0) {
            try {
                answer = body();
            } catch (const std::exception& e) {
                answer = std::string("threw: ") + e.what();
            }
        }
        [[maybe_unused]] auto written = ::write(out[1], answer.data(), answer.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string answer;
    char buffer[4096];
    // Ends when the write end has no holder left. That needs the close above: as long as the
    // parent kept its own copy, this read would wait forever.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (answer == "\x01")
        return std::nullopt;
    return answer;
}

// Fills the disk that holds `folder` to its last byte.
void fill_disk(const fs::path& folder) {
    // The file goes into the folder it is meant to fill, and the caller removes it by its name,
    // "filler".
    const int fd = ::open((folder / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const std::string block(4096, 'f');
    // Whole blocks first for speed, until a write fails; single bytes then use up what is left of
    // a partly filled block.
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);
}

std::string names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // A directory iterator gives entries in no fixed order, so the names are sorted to make the
    // text comparable.
    std::sort(names.begin(), names.end());
    std::string text;
    for (const auto& name : names)
        text += (text.empty() ? "" : " ") + name;
    return text;
}

TEST_F(SqlServiceTest, AFullDiskIsNamedAndTheStartChangesNothing) {
    using Cause = corvane::shell::StartupCause;
    const fs::path disk = m_temp.path() / "config";
    fs::create_directories(disk);
    // What the start said, and what it left: the folder's entries, and whether the library kept its bytes.
    const auto judged = [&](bool existing) {
        // A disk of 512 KiB that exists in the child alone. Each call gets a new, empty one, so
        // the two cases below do not influence each other.
        return on_small_disk(disk, 512 * 1024, [&] {
            std::string before;
            if (existing) {
                // The library is made and closed while there is still room, and its bytes are
                // noted before the disk is filled.
                open()->on_exit();
                before = corvane::test::read_file(db_file());
            } else {
                fs::create_directories(config_dir());
            }
            fill_disk(disk);
            const auto failure = startup_failure();
            fs::remove(disk / "filler");
            // Seven fields separated by bars: cause, place, mount point, free bytes, error text,
            // the folder's entries, and "kept" or "-". The first four form the prefix that both
            // cases share.
            return std::to_string(static_cast<int>(failure.cause)) + "|" + failure.place.string() + "|" +
                   failure.facts.mount.string() + "|" + std::to_string(failure.facts.free_bytes) + "|" + failure.text +
                   "|" + names_in(config_dir()) + "|" +
                   (existing && corvane::test::read_file(db_file()) == before ? "kept" : "-");
        });
    };
    const std::string full =
        std::to_string(static_cast<int>(Cause::disk_full)) + "|" + config_dir().string() + "|" + disk.string() + "|0|";
    const auto first = judged(false);
    // The first call decides whether the machine allows such a namespace. After that, a second
    // call without an answer is a failure and not a reason to skip.
    if (!first)
        GTEST_SKIP() << "no mount namespace of its own may be made here";
    // A first start: nothing of the library it could not make is left.
    EXPECT_EQ(*first, full + "error returned from database: (code: 13) database or disk is full||-");
    // A library that exists: left byte for byte.
    const auto existing = judged(true);
    ASSERT_TRUE(existing);
    EXPECT_EQ(existing->substr(0, full.size()), full) << *existing;
    // "|kept" takes the last five characters, so a search from the sixth character from the end
    // finds the bar before it. What follows is the entry list and the verdict; the error text in
    // between is not pinned for this case.
    EXPECT_EQ(existing->substr(existing->rfind('|', existing->size() - 6)), "|database.db|kept") << *existing;
}

TEST_F(SqlServiceTest, AFolderThatCannotBeWrittenIsNamedAndTheStartChangesNothing) {
    using Cause = corvane::shell::StartupCause;
    // Root may write any folder whatever its mode: the program then runs as nobody, and the folder stays root's.
    const bool root = ::geteuid() == 0;
    const uid_t nobody = root ? 65534 : ::geteuid();
    // `library` says whether a database exists before the start, `immutable` whether the folder is
    // closed by the flag instead of by its owner and mode.
    struct Case {
        const char* name;
        bool library;
        bool immutable;
    };
    const Case cases[] = {
        {"the user's own library in a folder of root's", true, false},
        {"a first start in a folder of root's", false, false},
        {"the user's own library in an immutable folder", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_temp.path() / "config");
        if (c.library)
            open()->on_exit();
        fs::create_directories(config_dir());
        // The folders above go to the other user, but the config folder itself is left out, so it
        // remains the one place that user cannot write. A library in it is handed over separately,
        // which rules out the file as the cause.
        for (const auto& path : {m_temp.path(), m_temp.path() / "config"})
            ASSERT_EQ(::lchown(path.c_str(), nobody, nobody), 0) << path;
        if (c.library) {
            ASSERT_EQ(::lchown(db_file().c_str(), nobody, nobody), 0);
        }
        // The flag needs root, so for an ordinary user this case is passed over. For root a flag
        // that cannot be set is a failure, as the case would otherwise vanish silently.
        if (c.immutable && !(root && set_immutable(config_dir(), true))) {
            if (root)
                ADD_FAILURE() << "cannot set the immutable flag on " << config_dir();
            continue;
        }
        ::chmod(config_dir().c_str(), root ? 0755 : 0555);
        const std::string before = c.library ? corvane::test::read_file(db_file()) : "";
        const auto names = names_in(config_dir());
        Failure failure;
        {
            // User 0 makes the switch do nothing: the immutable flag also stops root, so that case
            // runs as root itself.
            AsUser user(c.immutable ? 0 : nobody);
            failure = startup_failure();
        }
        if (c.immutable)
            set_immutable(config_dir(), false);
        ::chmod(config_dir().c_str(), 0700);
        EXPECT_EQ(failure.cause, Cause::folder_unwritable) << failure.text;
        EXPECT_EQ(failure.place, config_dir());
        // Both obstacles have the same cause; this fact is what tells a folder closed by the flag
        // from one closed by its permissions.
        EXPECT_EQ(failure.facts.immutable, c.immutable);
        // The same names before and after: the start left no journal, companion or new database
        // behind.
        EXPECT_EQ(names_in(config_dir()), names);
        if (c.library) {
            EXPECT_EQ(corvane::test::read_file(db_file()), before);
        }
    }
}

// The first start makes the file, the mode is then opened to 0644, and the second start must bring
// it back to 0600 by itself.
TEST_F(SqlServiceTest, LooseModesOfAnExistingFileAreTightened) {
    open()->on_exit();
    ::chmod(db_file().c_str(), 0644);
    open()->on_exit();
    EXPECT_EQ(mode_of(db_file()), 0600u);
}

// ---- Commands --------------------------------------------------------------

TEST_F(SqlServiceTest, LoadAttachesOnlyTheDatabaseOpenedAtStart) {
    auto service = open();
    // Loading is asked for twice, here and below, and the second call must answer like the first
    // although the database is already attached.
    auto loaded = call(*service, "load", Json{{"db", DB}});
    EXPECT_TRUE(loaded.ok);
    EXPECT_EQ(loaded.json(), DB);
    EXPECT_EQ(call(*service, "load", Json{{"db", DB}}).json(), DB);

    auto other = call(*service, "load", Json{{"db", "sqlite:../elsewhere.db"}});
    EXPECT_FALSE(other.ok);
    EXPECT_EQ(other.text, "database sqlite:../elsewhere.db is not available");
    // The refused address would have led out of the config folder; no file may have been made
    // there.
    EXPECT_FALSE(fs::exists(config_dir().parent_path() / "elsewhere.db"));

    auto unloaded =
        call(*service, "select", Json{{"db", "sqlite:other.db"}, {"query", "SELECT 1"}, {"values", Json::array()}});
    // Two different refusals: `load` says a database is not available, while a statement on an
    // address that was not opened says it is not loaded.
    EXPECT_EQ(unloaded.text, "database sqlite:other.db not loaded");
    corvane::test::NullSink events;
    corvane::shell::CallContext ctx{"main", events};
    Reply unused;
    // A command the service does not know is declined through the return value, so that the reply
    // stays unused.
    EXPECT_FALSE(service->handle("drop", Json::object(), unused, ctx));
}

TEST_F(SqlServiceTest, ValuesMapBothWays) {
    auto service = open();
    ASSERT_TRUE(
        sql(*service, "execute", "CREATE TABLE t (i INTEGER, r REAL, s TEXT, n, b BLOB, f BOOLEAN, j TEXT, e BLOB, u)")
            .ok);
    // One value of each kind: an array becomes a blob, an object its JSON text, true becomes 1,
    // and the empty array an empty blob. The last number, 2^64 - 1, does not fit SQLite's signed
    // 64-bit integer and is stored as a real.
    auto inserted = sql(*service, "execute", "INSERT INTO t VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                        Json::array({-42, 2.5, "h\xC3\xA9llo", nullptr, Json::array({0, 255, 7}), true, Json{{"a", 1}},
                                     Json::array(), 18446744073709551615ull}));
    ASSERT_TRUE(inserted.ok) << inserted.text;
    EXPECT_EQ(inserted.text, R"({"rowsAffected":1,"lastInsertId":1})");

    // The last two columns are read through `typeof`, since an empty blob and a large real would
    // be hard to tell apart from other values in the answer.
    auto rows = sql(*service, "select", "SELECT i, r, s, n, b, f, j, typeof(e) AS e_type, typeof(u) AS u_type FROM t");
    ASSERT_TRUE(rows.ok) << rows.text;
    EXPECT_EQ(rows.json(), Json::parse(R"([{"i":-42,"r":2.5,"s":"h\u00e9llo","n":null,"b":[0,255,7],"f":1,
                                          "j":"{\"a\":1}","e_type":"blob","u_type":"real"}])"));

    // Text that is not UTF-8 still answers, with replacement characters.
    auto odd = sql(*service, "select", "SELECT CAST(x'ff41' AS TEXT) AS t");
    ASSERT_TRUE(odd.ok);
    EXPECT_EQ(odd.json(), Json::parse(R"([{"t":"\ufffdA"}])"));

    // The first update moves `i` from -42 to -41, which is what lets the second one match. Each
    // changes one row, so the sum is 2; the one value goes to the second statement, as the first
    // has no placeholder. The last insert id is still that of the earlier insert.
    auto updated =
        sql(*service, "execute", "UPDATE t SET i = i + 1; UPDATE t SET r = 0 WHERE i = ?", Json::array({-41}));
    EXPECT_EQ(updated.text, R"({"rowsAffected":2,"lastInsertId":1})");
}

TEST_F(SqlServiceTest, AnswersAreJsonTextsTheirReadersAgreeOn) {
    auto service = open();
    // Escapes, a surrogate that SQLite's char() encodes (not UTF-8: each of its
    // three bytes is replaced), numbers at their edges, an empty blob and a
    // column name that needs escaping.
    auto rows = sql(*service, "select",
                    "SELECT char(34, 92, 10, 1, 127, 233) AS s, char(55357) || 'x' AS half, 0.1 AS f, 1e300 AS g, "
                    "9e999 AS inf, -9223372036854775808 AS i, x'' AS e, 'v' AS \"we\"\"ird\\\"");
    ASSERT_TRUE(rows.ok) << rows.text;
    // Parsed before comparing, so the test asks for the same values and not for one spelling.
    // Infinity has no form in JSON and must come as null.
    EXPECT_EQ(rows.json(),
              Json::parse(R"([{"s":"\"\\\n\u0001\u007f\u00e9","half":"\ufffd\ufffd\ufffdx","f":0.1,"g":1e300,
                                          "inf":null,"i":-9223372036854775808,"e":[],"we\"ird\\":"v"}])"));
}

TEST_F(SqlServiceTest, AnswersOverTheLimitFailAndTheConnectionGoesOn) {
    // The limit applies to the JSON text of one answer, here 1000 bytes.
    auto service = open(corvane::migrations(), corvane::shell::SqlLimits{1000});
    const std::string too_large = "the answer is larger than the limit of 1000 bytes of JSON text";
    // A blob of 495 bytes gives 9 + 990 = 999 bytes of text, and one of 496 gives 1001. In the row
    // cases, 150 rows of `{"i":N}` come to 1393 bytes with their commas and brackets, and 50 rows
    // to 442.
    const struct {
        const char* query;
        bool fits;
    } cases[] = {
        // [{"b":[0,0,…]}]: 9 + 2n bytes.
        {"SELECT zeroblob(495) AS b", true},
        {"SELECT zeroblob(496) AS b", false},
        {"SELECT zeroblob(1000000) AS b", false},
        {"SELECT printf('%.*c', 2000, 'x') AS t", false},
        // Many small rows add up as well.
        {"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 150) SELECT i FROM n", false},
        {"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50) SELECT i FROM n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        auto answer = sql(*service, "select", c.query);
        EXPECT_EQ(answer.ok, c.fits) << answer.text.substr(0, 80);
        if (c.fits)
            EXPECT_LE(answer.text.size(), 1000u);
        else
            EXPECT_EQ(answer.text, too_large);
    }
    EXPECT_EQ(sql(*service, "select", "SELECT zeroblob(495) AS b").text.size(), 999u);
    // A statement that only changes rows answers as before.
    EXPECT_TRUE(sql(*service, "execute", "SELECT zeroblob(100000)").ok);
    // The connection still answers after the refusals and after an execute whose rows were
    // discarded.
    EXPECT_EQ(sql(*service, "select", "SELECT 1 AS one").json(), Json::parse(R"([{"one":1}])"));
}

TEST_F(SqlServiceTest, ABlobIsWrittenWithoutAValuePerByte) {
    auto service = open();
    // Large enough that the cost per byte dwarfs everything else the process allocates during the
    // call.
    constexpr long BYTES = 20'000'000;
    {
        // The process's peak is counted from here.
        std::ofstream clear("/proc/self/clear_refs");
        // On Linux, writing 5 to this file sets the process's peak resident size back to its
        // present size. Without that, an earlier and larger test would hide the growth measured
        // here.
        clear << "5";
        if (!clear.flush())
            GTEST_SKIP() << "the peak memory of this process cannot be reset here";
    }
    // Resident size before the call; the peak is read right after the answer, before the checks
    // below make copies of their own.
    const long baseline = corvane::test::status_kib("VmRSS:");
    auto answer = sql(*service, "select", "SELECT zeroblob(" + std::to_string(BYTES) + ") AS b");
    const long peak = corvane::test::status_kib("VmHWM:");
    ASSERT_TRUE(answer.ok) << answer.text.substr(0, 200);
    // [{"b":[0,0,…,0]}]
    ASSERT_EQ(answer.text.size(), static_cast<std::size_t>(9 + 2 * BYTES));
    EXPECT_EQ(answer.text.substr(0, 11), R"([{"b":[0,0,)");
    EXPECT_EQ(answer.text.substr(answer.text.size() - 5), R"(,0]}])");
    // The blob itself and its text; a JSON value per byte took 40 times that.
    EXPECT_LT(peak - baseline, BYTES * 4 / 1024) << "baseline " << baseline << " KiB, peak " << peak << " KiB";
}

TEST_F(SqlServiceTest, StatementErrorsRejectWithTheDatabaseText) {
    auto service = open();
    const auto elsewhere = (m_temp.path() / "elsewhere.db").string();
    struct Case {
        std::string query;
        Json values;
        std::string error;
    };
    // The codes are SQLite's extended ones, which tell the kinds of constraint apart: 787 a
    // foreign key, 1555 a primary key, 275 a check. Each query is sent as an execute, and the
    // cases leave no rows behind, as a statement that fails is undone.
    const Case cases[] = {
        {"SELEC 1", Json::array(), "error returned from database: (code: 1) near \"SELEC\": syntax error"},
        {"INSERT INTO categories (playlist_id, name, type, xtream_id) VALUES (?, 'c', 'live', 1)",
         Json::array({"none"}), "error returned from database: (code: 787) FOREIGN KEY constraint failed"},
        {"INSERT INTO playlists (id, name, type) VALUES ('p', 'n', 'xtream'), ('p', 'n', 'xtream')", Json::array(),
         "error returned from database: (code: 1555) UNIQUE constraint failed: playlists.id"},
        {"INSERT INTO playlists (id, name, type) VALUES (?, 'n', 'vhs')", Json::array({"q"}),
         "error returned from database: (code: 275) CHECK constraint failed: type IN ('xtream', 'stalker', "
         "'m3u-file', 'm3u-text', 'm3u-url')"},
        // The page cannot make the host write files of its choosing.
        {"ATTACH ? AS other", Json::array({elsewhere}), "error returned from database: (code: 23) not authorized"},
        {"VACUUM INTO '" + elsewhere + "'", Json::array(),
         "error returned from database: (code: 23) authorization denied"},
        // A missing value would otherwise be stored as NULL without a word.
        {"SELECT ?, ?", Json::array({1}), "the statement expects 2 values but 1 were given"},
        {"SELECT ?", Json::array({1, 2}), "the statement expects 1 values but 2 were given"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        auto answer = sql(*service, "execute", c.query, c.values);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.text, c.error);
    }
    // Neither ATTACH nor VACUUM INTO got as far as creating the file.
    EXPECT_FALSE(fs::exists(elsewhere));
    // Plain VACUUM must stay allowed although its INTO form is refused above.
    EXPECT_TRUE(sql(*service, "execute", "VACUUM").ok);
    auto bad_args = call(*service, "execute", Json{{"db", DB}, {"query", 5}});
    EXPECT_EQ(bad_args.text, "invalid args `query` for command `execute`: expected a string");
}

TEST_F(SqlServiceTest, BadArgumentsRejectWithTheExactText) {
    auto service = open();
    // The arguments are checked in the order db, query, values, and the first fault decides the
    // text. A missing key, a null and a value of another type get the same message.
    const struct {
        const char* command;
        const char* args; // JSON text
        const char* error;
    } cases[] = {
        {"load", "{}", "invalid args `db` for command `load`: expected a string"},
        {"load", R"({"db":5})", "invalid args `db` for command `load`: expected a string"},
        {"load", "[]", "invalid args `db` for command `load`: expected a string"},
        {"execute", R"({"query":"SELECT 1"})", "invalid args `db` for command `execute`: expected a string"},
        {"select", R"({"db":null,"query":"SELECT 1"})", "invalid args `db` for command `select`: expected a string"},
        {"select", R"({"db":"sqlite:database.db"})", "invalid args `query` for command `select`: expected a string"},
        {"execute", R"({"db":"sqlite:database.db","query":"SELECT 1","values":"1"})",
         "invalid args `values` for command `execute`: expected a sequence"},
        {"execute", R"({"db":"sqlite:database.db","query":"SELECT 1","values":{}})",
         "invalid args `values` for command `execute`: expected a sequence"},
        // The first bad key is the one named.
        {"execute", R"({"db":1,"query":2,"values":3})", "invalid args `db` for command `execute`: expected a string"},
        {"close", R"({"db":7})", "invalid args `db` for command `close`: expected a string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args);
        auto answer = call(*service, c.command, Json::parse(c.args));
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.text, c.error);
    }
    // Values may be left out or null.
    EXPECT_TRUE(call(*service, "select", Json{{"db", DB}, {"query", "SELECT 1"}}).ok);
    // Null counts as no values, which suits this statement as it has no placeholder.
    EXPECT_TRUE(call(*service, "select", Json{{"db", DB}, {"query", "SELECT 1"}, {"values", nullptr}}).ok);
}

TEST_F(SqlServiceTest, PageStatementsCannotReachSqliteInternals) {
    auto service = open();
    const auto elsewhere = (m_temp.path() / "tmp").string();
    fs::create_directories(elsewhere);
    struct Case {
        std::string query;
        std::string error;
    };
    const Case cases[] = {
        // The one-argument form hands out a function pointer, the two-argument
        // form installs one that a virtual table would then call.
        {"SELECT fts3_tokenizer('simple')",
         "error returned from database: (code: 1) not authorized to use function: fts3_tokenizer"},
        {"SELECT fts3_tokenizer('mine', X'4141414141414141')",
         "error returned from database: (code: 1) not authorized to use function: fts3_tokenizer"},
        {"SELECT FTS3_TOKENIZER('simple')",
         "error returned from database: (code: 1) not authorized to use function: FTS3_TOKENIZER"},
        {"PRAGMA temp_store_directory = '" + elsewhere + "'",
         "error returned from database: (code: 23) not authorized"},
        {"PRAGMA data_store_directory = '" + elsewhere + "'",
         "error returned from database: (code: 23) not authorized"},
        {"PRAGMA temp_store_directory", "error returned from database: (code: 23) not authorized"},
        {"SELECT load_extension('" + elsewhere + "/x.so')", "error returned from database: (code: 1) not authorized"},
        // Defensive mode: the schema cannot be rewritten by hand.
        {"PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = 'CREATE TABLE playlists (x)' WHERE name = "
         "'playlists'",
         "error returned from database: (code: 1) table sqlite_master may not be modified"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        auto answer = sql(*service, "select", c.query);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.text, c.error);
    }
    // What the interface uses still works: JSON functions and FTS5.
    EXPECT_EQ(sql(*service, "select", "SELECT json_extract('{\"a\": 2}', '$.a') AS a").json(),
              Json::parse(R"([{"a": 2}])"));
    // FTS5 makes and fills tables of its own behind a virtual table, so this shows that the
    // restrictions do not get in its way.
    EXPECT_TRUE(sql(*service, "execute", "CREATE VIRTUAL TABLE words USING fts5(w)").ok);
    EXPECT_TRUE(sql(*service, "execute", "INSERT INTO words VALUES ('hello')").ok);
    EXPECT_EQ(sql(*service, "select", "SELECT w FROM words WHERE words MATCH 'hello'").json(),
              Json::parse(R"([{"w": "hello"}])"));
}

TEST_F(SqlServiceTest, PageStatementsCannotChangeTheMigrationsTable) {
    auto service = open();
    Peek peek(db_file());
    // The whole record is noted before any attempt and compared after the last one.
    const auto history = peek.text("SELECT * FROM schema_migrations ORDER BY version");
    const std::string kept = "error returned from database: (code: 23) not authorized: schema_migrations is the "
                             "program's own record of its database and may not be changed";
    struct Case {
        const char* query;
        std::string error;
    };
    // The cases share one connection and run in order. Some make a temporary trigger or view
    // before they are refused, and such objects stay for the cases after them. The names vary in
    // case, quoting and schema prefix, because the refusal must hold for the table and not for one
    // spelling of it.
    const Case cases[] = {
        {"UPDATE schema_migrations SET checksum = x'00' WHERE version = 1", kept},
        {"UPDATE schema_migrations SET success = 0", kept},
        {"INSERT INTO schema_migrations VALUES (99999, 'x', CURRENT_TIMESTAMP, 1, x'00', 0)", kept},
        {"REPLACE INTO schema_migrations SELECT version, description, installed_on, success, x'00', 0 FROM "
         "schema_migrations",
         kept},
        {"INSERT INTO \"Schema_Migrations\" VALUES (1, 'x', 0, 1, x'00', 0) ON CONFLICT (version) DO UPDATE SET "
         "checksum = excluded.checksum",
         kept},
        {"DELETE FROM main.schema_migrations WHERE version = 8", kept},
        {"DROP TABLE schema_migrations", kept},
        {"ALTER TABLE schema_migrations RENAME TO old_migrations", kept},
        {"ALTER TABLE schema_migrations ADD COLUMN note TEXT", kept},
        // A unique index would make the next migration's row fail to go in.
        {"CREATE UNIQUE INDEX one_state ON schema_migrations (success)", kept},
        {"CREATE TEMP TRIGGER stop BEFORE INSERT ON schema_migrations BEGIN SELECT RAISE(ABORT, 'no'); END", kept},
        // A trigger the page made writes with the statement that fires it.
        {"CREATE TEMP TRIGGER spoil AFTER INSERT ON playlists BEGIN UPDATE schema_migrations SET checksum = x'00'; "
         "END; INSERT INTO playlists (id, name, type) VALUES ('p', 'n', 'xtream')",
         kept},
        {"CREATE TEMP VIEW history AS SELECT * FROM schema_migrations; CREATE TEMP TRIGGER through INSTEAD OF "
         "DELETE ON history BEGIN DELETE FROM schema_migrations; END; DELETE FROM history",
         kept},
        // One kept in the file would also fire in the host's own connections.
        {"CREATE TRIGGER later AFTER UPDATE ON downloads BEGIN DELETE FROM schema_migrations; END",
         "error returned from database: (code: 23) not authorized: only temporary triggers may be made (CREATE TEMP "
         "TRIGGER)"},
        // Another refusal after these reports no reason of theirs.
        {"ATTACH ':memory:' || '' AS other", "error returned from database: (code: 23) not authorized"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        auto answer = sql(*service, "execute", c.query);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.text, c.error);
    }
    EXPECT_EQ(peek.text("SELECT * FROM schema_migrations ORDER BY version"), history);
    // Read through the other connection, this shows that no trigger was stored in the file.
    EXPECT_EQ(peek.text("SELECT count(*) FROM sqlite_master WHERE type = 'trigger'"), "0");
    // Reading it, and temporary triggers elsewhere, stay allowed.
    EXPECT_EQ(sql(*service, "select", "SELECT max(version) AS v FROM schema_migrations").json(),
              Json::parse(R"([{"v": 8}])"));
    // The trigger `spoil` was created before its own insert was refused. It is dropped here, since
    // it would otherwise make the insert below fail too.
    ASSERT_TRUE(sql(*service, "execute",
                    "DROP TRIGGER IF EXISTS spoil; CREATE TEMP TRIGGER name_it AFTER INSERT ON playlists BEGIN "
                    "UPDATE playlists SET name = 'named' WHERE id = NEW.id; END")
                    .ok);
    ASSERT_TRUE(sql(*service, "execute", "INSERT INTO playlists (id, name, type) VALUES ('q', 'n', 'xtream')").ok);
    // The trigger fired in the service's connection and its change is visible from outside, so
    // permitted triggers really work.
    EXPECT_EQ(peek.text("SELECT name FROM playlists"), "named");
    // Shut down and released, so the next start has the file to itself apart from the connection
    // that only looks on.
    service->on_exit();
    service.reset();

    // The migrations still write it: the next start opens and applies a new one.
    auto more = corvane::migrations();
    more.push_back({9, "one more", "CREATE TABLE t9 (a);"});
    // The same table that page statements may not touch takes the row for version 9 when the start
    // writes it.
    EXPECT_EQ(startup_error(more), "");
    EXPECT_EQ(peek.text("SELECT max(version) FROM schema_migrations"), "9");
}

// The host reads `downloads` itself, before the page and while downloads
// run: the page may write its rows, never take it away or stand in for it.
TEST_F(SqlServiceTest, PageStatementsCannotTakeAwayOrShadowTheDownloadsTable) {
    auto service = open();
    const std::string kept = "error returned from database: (code: 23) not authorized: downloads is a table the "
                             "program itself reads and may not be renamed, dropped, altered or shadowed";
    // A select without an end: if such a view could take the table's name, a host that read
    // `downloads` would never finish.
    const char* forever = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT i AS id FROM n";
    // Three ways to lose the table: dropping it, altering it, and making something else of the
    // same name. A temporary object would win over the real table when the name is looked up
    // without a schema, so making one is refused as well.
    const std::string queries[] = {
        "DROP TABLE downloads",
        "DROP TABLE IF EXISTS main.Downloads",
        "ALTER TABLE downloads RENAME TO old_downloads",
        "ALTER TABLE downloads RENAME COLUMN status TO state",
        "ALTER TABLE downloads ADD COLUMN note TEXT",
        "ALTER TABLE downloads DROP COLUMN error_message",
        std::string("CREATE TEMP VIEW downloads AS ") + forever,
        std::string("CREATE VIEW IF NOT EXISTS downloads AS ") + forever,
        "CREATE TEMP TABLE downloads (id INTEGER)",
        "CREATE TABLE IF NOT EXISTS downloads (id INTEGER)",
        "CREATE VIRTUAL TABLE temp.downloads USING fts5(status)",
    };
    for (const auto& query : queries) {
        SCOPED_TRACE(query);
        auto answer = sql(*service, "execute", query);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.text, kept);
    }
    Peek peek(db_file());
    // The pattern also matches a name such as `old_downloads`, so the result rules out a rename as
    // well as an extra object.
    EXPECT_EQ(peek.text("SELECT type || ' ' || name FROM sqlite_master WHERE name LIKE '%downloads' COLLATE NOCASE"),
              "table downloads");
    // Its rows stay the page's, other tables its own to make, and VACUUM copies the file.
    EXPECT_TRUE(sql(*service, "execute",
                    "INSERT INTO downloads (download_id, content_title, content_type) VALUES ('d', 'f', 'movie')")
                    .ok);
    EXPECT_TRUE(sql(*service, "execute", "DELETE FROM downloads WHERE download_id = 'd'").ok);
    // A temporary table of another name is allowed and may be dropped again, so the rule is tied
    // to the name and not to the kind of statement.
    EXPECT_TRUE(sql(*service, "execute", "CREATE TEMP TABLE import_entries (x); DROP TABLE import_entries").ok);
    EXPECT_TRUE(sql(*service, "execute", "VACUUM").ok);
}

// What the host settles in the file at start runs on the database's own
// thread: the start does not wait for it, and a page's first statement does.
TEST_F(SqlServiceTest, WorkBeforeThePageRunsAheadOfItsStatementsWithoutHoldingTheStart) {
    auto service = corvane::shell::make_sql_service(corvane::migrations());
    // The test's signal to the host's work that the page's statement has been queued. The shared
    // future is copied into the work, so it does not depend on this function's locals.
    std::promise<void> sent;
    std::shared_future<void> was_sent = sent.get_future().share();
    service->before_page_statements(DB, [was_sent, file = db_file()] {
        // Only once the page's statement is queued: had the start waited for this, it never would be.
        if (was_sent.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
            return;
        Peek(file).exec("INSERT INTO playlists (id, name, type) VALUES ('host', 'settled', 'xtream')");
    });
    // The work was registered before this call, and the call must return while the work is still
    // waiting for the signal.
    service->open_preloaded(config_dir(), PRELOAD);
    auto first = send(*service, "select", Json{{"db", DB}, {"query", "SELECT count(*) AS n FROM playlists"}});
    sent.set_value();
    ASSERT_EQ(first.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // Written through a separate connection, the host's row is counted by the page's select: the
    // work had finished before the select ran, though the select was queued while it waited.
    EXPECT_EQ(first.get().json(), Json::parse(R"([{"n": 1}])"));
    service->on_exit();
}

TEST_F(SqlServiceTest, CascadesFollowTheSchema) {
    auto service = open();
    // One row in each table that leads back to the playlist, in the order the foreign keys demand:
    // the category needs the playlist and the content needs the category.
    const char* setup[] = {
        "INSERT INTO playlists (id, name, type) VALUES ('p', 'n', 'xtream')",
        "INSERT INTO categories (playlist_id, name, type, xtream_id) VALUES ('p', 'c', 'movies', 1)",
        "INSERT INTO content (category_id, title, xtream_id, type) VALUES (1, 'film', 9, 'movie')",
        "INSERT INTO favorites (content_id, playlist_id) VALUES (1, 'p')",
        "INSERT INTO movie_progress (playlist_id, movie_id) VALUES ('p', 9)",
        "INSERT INTO downloads (download_id, playlist_id, content_title, content_type) VALUES ('d', 'p', 'film', "
        "'movie')",
    };
    for (const char* statement : setup)
        ASSERT_TRUE(sql(*service, "execute", statement).ok) << statement;
    // The category above has the type 'movies', but content wants 'movie', and the schema refuses
    // the plural here.
    EXPECT_FALSE(sql(*service, "execute",
                     "INSERT INTO content (category_id, title, xtream_id, type) VALUES (1, 'x', 1, 'movies')")
                     .ok);
    ASSERT_TRUE(sql(*service, "execute", "DELETE FROM playlists WHERE id = ?", Json::array({"p"})).ok);
    auto left = sql(*service, "select",
                    "SELECT (SELECT count(*) FROM categories) + (SELECT count(*) FROM content) + "
                    "(SELECT count(*) FROM favorites) + (SELECT count(*) FROM movie_progress) AS gone, "
                    "(SELECT count(*) FROM downloads) AS downloads");
    // The four dependent tables are empty, while the download keeps its row even though its
    // playlist is gone.
    EXPECT_EQ(left.json(), Json::parse(R"([{"gone":0,"downloads":1}])"));
}

// Version 7 once shipped with triggers that write the title index; the
// program's connection refuses them, so every write to `content` failed.
// Version 8 drops them: a fresh database and one that ran 7 with its
// triggers both take content rows, and the index follows the program's own
// statements.
TEST_F(SqlServiceTest, ContentTakesWritesAndTheTitleIndexFollowsOnFreshAndOlderDatabases) {
    auto up_to_7 = corvane::migrations();
    // Guards the next line: removing the last migration gives "up to 7" only as long as the list
    // ends with 8. A new migration makes this fail and asks for the list to be cut by version.
    ASSERT_EQ(up_to_7.back().version, 8);
    up_to_7.pop_back();
    const char* add = "INSERT INTO content (category_id, title, xtream_id, type) VALUES (1, ?, 9, 'movie')";
    // Both rounds end with the same playlist and category; they differ in whether version 8 finds
    // a database with old triggers or one built in a single start.
    for (const bool ran_old_7 : {false, true}) {
        SCOPED_TRACE(ran_old_7 ? "ran the old version 7" : "fresh");
        fs::remove_all(config_dir());
        if (ran_old_7) {
            auto older = open(up_to_7);
            ASSERT_TRUE(
                sql(*older, "execute", "INSERT INTO playlists (id, name, type) VALUES ('p', 'n', 'xtream')").ok);
            ASSERT_TRUE(
                sql(*older, "execute",
                    "INSERT INTO categories (playlist_id, name, type, xtream_id) VALUES ('p', 'c', 'movies', 1)")
                    .ok);
            // The fault itself, so this case stands for the databases it left.
            EXPECT_EQ(sql(*older, "execute", add, Json::array({"x"})).text,
                      "error returned from database: (code: 1) unsafe use of virtual table \"content_search\"");
            older->on_exit();
        }
        auto service = open();
        // In the other round the older service already stored these rows, and a second insert of
        // the playlist would break its primary key.
        if (!ran_old_7) {
            ASSERT_TRUE(
                sql(*service, "execute", "INSERT INTO playlists (id, name, type) VALUES ('p', 'n', 'xtream')").ok);
            ASSERT_TRUE(
                sql(*service, "execute",
                    "INSERT INTO categories (playlist_id, name, type, xtream_id) VALUES ('p', 'c', 'movies', 1)")
                    .ok);
        }
        for (const char* title : {"Água Viva", "Other"})
            ASSERT_TRUE(sql(*service, "execute", add, Json::array({title})).ok) << title;
        // Fills the index from the content rows, as it has no triggers to do it; rowid must equal
        // the content's id so that a match leads back to its row.
        ASSERT_TRUE(
            sql(*service, "execute", "INSERT INTO content_search(rowid, title) SELECT id, title FROM content").ok);
        EXPECT_EQ(
            sql(*service, "select", "SELECT title FROM content_search WHERE content_search MATCH '\"água\"'").json(),
            Json::parse(R"([{"title": "Água Viva"}])"));
        // The index entry goes first. The 'delete' command has to be given the title that was
        // indexed, and that title is read from the content row, so deleting the row before would
        // leave nothing to read.
        ASSERT_TRUE(sql(*service, "execute",
                        "INSERT INTO content_search(content_search, rowid, title) SELECT 'delete', id, title FROM "
                        "content WHERE title = 'Água Viva'; DELETE FROM content WHERE title = 'Água Viva'")
                        .ok);
        // Fails if the index and the content it covers disagree, which would show an entry left
        // behind or removed with the wrong title.
        EXPECT_TRUE(
            sql(*service, "execute", "INSERT INTO content_search(content_search) VALUES ('integrity-check')").ok);
        EXPECT_EQ(
            sql(*service, "select", "SELECT count(*) AS n FROM content_search WHERE content_search MATCH '\"água\"'")
                .json(),
            Json::parse(R"([{"n": 0}])"));
        EXPECT_EQ(sql(*service, "select", "SELECT count(*) AS n FROM sqlite_master WHERE type = 'trigger'").json(),
                  Json::parse(R"([{"n": 0}])"));
        service->on_exit();
    }
}

TEST_F(SqlServiceTest, StatementsOfOneAddressRunInOrderOnOneConnection) {
    auto service = open();
    const auto insert = [&](const char* id) {
        return send(*service, "execute",
                    Json{{"db", DB},
                         {"query", "INSERT INTO playlists (id, name, type) VALUES (?, 'n', 'xtream')"},
                         {"values", Json::array({id})}});
    };
    const auto statement = [&](const char* command, const char* query) {
        return send(*service, command, Json{{"db", DB}, {"query", query}, {"values", Json::array()}});
    };
    // Sent back to back without waiting, as a page that does not await would.
    auto begin = statement("execute", "BEGIN TRANSACTION");
    // Each send returns before its answer exists, so the six calls are queued as one run: begin,
    // two inserts, a count, the rollback and a second count.
    auto first = insert("a");
    auto second = insert("b");
    auto inside = statement("select", "SELECT count(*) AS n FROM playlists");
    auto rollback = statement("execute", "ROLLBACK");
    auto after = statement("select", "SELECT count(*) AS n FROM playlists");
    for (auto* f : {&begin, &first, &second, &rollback})
        EXPECT_TRUE(f->get().ok);
    // Seen inside the transaction (same connection), gone after the rollback.
    EXPECT_EQ(inside.get().json(), Json::parse(R"([{"n":2}])"));
    EXPECT_EQ(after.get().json(), Json::parse(R"([{"n":0}])"));

    auto begin2 = statement("execute", "BEGIN TRANSACTION");
    auto third = insert("c");
    auto commit = statement("execute", "COMMIT");
    auto committed = statement("select", "SELECT id FROM playlists");
    // The second transaction uses the same connection after the rollback and is committed, so 'c'
    // is the single row left.
    EXPECT_TRUE(begin2.get().ok && third.get().ok && commit.get().ok);
    EXPECT_EQ(committed.get().json(), Json::parse(R"([{"id":"c"}])"));
}

TEST_F(SqlServiceTest, CloseRunsWhatWasQueuedAndLoadOpensAgain) {
    auto service = open();
    // Not waited for before the close is sent; its success is what shows that close lets queued
    // statements finish.
    auto queued = send(*service, "execute",
                       Json{{"db", DB},
                            {"query", "INSERT INTO playlists (id, name, type) VALUES ('k', 'n', 'm3u-url')"},
                            {"values", Json::array()}});
    auto closed = call(*service, "close", Json{{"db", DB}});
    EXPECT_TRUE(queued.get().ok);
    EXPECT_EQ(closed.text, "true");
    EXPECT_EQ(sql(*service, "select", "SELECT 1").text, "database sqlite:database.db not loaded");
    // A second close is refused with the same text as a statement, as the address is no longer
    // loaded.
    EXPECT_EQ(call(*service, "close", Json{{"db", DB}}).text, "database sqlite:database.db not loaded");

    EXPECT_EQ(call(*service, "load", Json{{"db", DB}}).json(), DB);
    EXPECT_EQ(sql(*service, "select", "SELECT id FROM playlists").json(), Json::parse(R"([{"id":"k"}])"));
    // With no `db` in the arguments, close still answers true.
    EXPECT_EQ(call(*service, "close", Json::object()).text, "true");
}

// ---- Abandoning a select --------------------------------------------------

// Counts for far longer than any wait below (about ten seconds here).
constexpr const char* LONG_COUNT =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 100000000) SELECT count(*) AS n FROM c";

bool ready_within(std::future<Answer>& future, std::chrono::milliseconds limit) {
    // A limit of 0 ms asks whether the answer is there already, without waiting for it.
    return future.wait_for(limit) == std::future_status::ready;
}

TEST_F(SqlServiceTest, AnAbandonedSelectAnswersAtOnceAndTheConnectionGoesOn) {
    auto service = open();
    // Sends a select under a number chosen by the page, which `abandon` then uses to name it.
    const auto ticketed = [&](const char* query, std::uint64_t ticket) {
        return send(*service, "select", Json{{"db", DB}, {"query", query}, {"ticket", ticket}});
    };
    const auto abandon = [&](std::uint64_t ticket, std::string_view window = "main") {
        return call(*service, "abandon", Json{{"db", DB}, {"ticket", ticket}}, window).text;
    };
    // Three jobs in a row: a select that occupies the connection, one that waits behind it, and a
    // write that must survive the abandoning of both.
    auto running = ticketed(LONG_COUNT, 1);
    auto queued = ticketed("SELECT 2 AS n", 2);
    auto write =
        send(*service, "execute",
             Json{{"db", DB}, {"query", "INSERT INTO playlists (id, name, type) VALUES ('w', 'n', 'xtream')"}});

    // Another window's number 1 is another select; the same number again is refused while it runs.
    EXPECT_EQ(abandon(1, "other"), "false");
    auto twice = ticketed("SELECT 1", 1);
    ASSERT_TRUE(ready_within(twice, std::chrono::seconds(5)));
    EXPECT_EQ(twice.get().text, "select number 1 is in use");

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(abandon(2), "true");
    ASSERT_TRUE(ready_within(queued, std::chrono::seconds(2)));
    EXPECT_EQ(queued.get().text, corvane::shell::SELECT_ABANDONED);
    // Dropping the queued select must leave the running one alone; a zero wait shows that it has
    // no answer yet.
    EXPECT_FALSE(ready_within(running, std::chrono::milliseconds(0)));

    EXPECT_EQ(abandon(1), "true");
    ASSERT_TRUE(ready_within(running, std::chrono::seconds(2)));
    const auto answer = running.get();
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, corvane::shell::SELECT_ABANDONED);
    // Counting to the end takes far longer than two seconds, so an answer inside this time means
    // the select was interrupted.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));

    // What was queued behind it runs, and so does what comes next.
    ASSERT_TRUE(ready_within(write, std::chrono::seconds(5)));
    EXPECT_TRUE(write.get().ok);
    EXPECT_EQ(sql(*service, "select", "SELECT id FROM playlists").json(), Json::parse(R"([{"id": "w"}])"));
    // The number 1 is free again once its select has ended, and the interrupt meant for the old
    // select must not hit the new one.
    auto again = ticketed("SELECT 3 AS n", 1);
    ASSERT_TRUE(ready_within(again, std::chrono::seconds(5)));
    EXPECT_EQ(again.get().json(), Json::parse(R"([{"n": 3}])"));

    // Finished, unknown: nothing to do, and nothing after it is touched. The
    // select's answer comes from inside its job, so a later answered statement
    // is what shows the connection has moved past that job.
    EXPECT_EQ(sql(*service, "select", "SELECT 4 AS n").json(), Json::parse(R"([{"n": 4}])"));
    EXPECT_EQ(abandon(1), "false");
    EXPECT_EQ(abandon(99), "false");
    EXPECT_EQ(sql(*service, "select", "SELECT 5 AS n").json(), Json::parse(R"([{"n": 5}])"));
}

TEST_F(SqlServiceTest, ASelectThatMayBeAbandonedOnlyReads) {
    auto service = open();
    ASSERT_TRUE(sql(*service, "execute", "INSERT INTO playlists (id, name, type) VALUES ('p', 'n', 'xtream')").ok);
    struct Case {
        const char* command;
        Json args;
        std::string error;
    };
    // Each refused select has its own number: its refusal is answered from
    // inside its job, so the number may still be held when the next is sent.
    const Case cases[] = {
        // An interrupted write would roll back the transaction it belongs to.
        {"select",
         {{"db", DB}, {"query", "DELETE FROM playlists RETURNING id"}, {"ticket", 1}},
         "a select that may be abandoned must only read rows"},
        {"select",
         {{"db", DB}, {"query", "SELECT 1; DELETE FROM playlists"}, {"ticket", 2}},
         "a select that may be abandoned must only read rows"},
        {"select",
         {{"db", DB}, {"query", "BEGIN"}, {"ticket", 3}},
         "a select that may be abandoned must only read rows"},
        {"execute",
         {{"db", DB}, {"query", "DELETE FROM playlists"}, {"ticket", 1}},
         "invalid args `ticket` for command `execute`: expected on a select only"},
        {"select",
         {{"db", DB}, {"query", "SELECT 1"}, {"ticket", -1}},
         "invalid args `ticket` for command `select`: expected a select number"},
        {"abandon", {{"db", DB}}, "invalid args `ticket` for command `abandon`: expected a select number"},
        {"abandon", {{"db", "sqlite:other.db"}, {"ticket", 1}}, "database sqlite:other.db not loaded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.dump());
        const auto answer = call(*service, c.command, c.args);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.text, c.error);
    }
    // The row is still there, so none of the refused deletes ran, not even the one that stood
    // behind a harmless select.
    EXPECT_EQ(sql(*service, "select", "SELECT id FROM playlists").json(), Json::parse(R"([{"id": "p"}])"));
}

// The connection itself: what an abandon reaches, by the job's state.
TEST_F(SqlServiceTest, AnAbandonReachesOnlyTheJobOfItsTag) {
    namespace sql = corvane::shell::sql;
    // There is no service here to make the folder; the test opens the file itself.
    std::filesystem::create_directories(config_dir());
    sql::Connection connection(sql::open_connection(db_file(), {}));
    // Runs one text and returns its rows. `reads_only` is the option that the long read sets and
    // the write leaves off.
    const auto run = [](sql::Statements& statements, const char* query, bool reads_only) {
        sql::RunOptions options;
        options.reads_only = reads_only;
        return statements.run(query, Json::array(), true, std::uint64_t{1} << 20, options).rows;
    };

    // A write, untagged, while a tag it does not carry is abandoned: it runs to its end.
    std::promise<void> writing;
    std::promise<std::string> written;
    connection.post([&](sql::Statements& statements) {
        // Tells the test that the job has been taken up, so the abandons below meet a running job
        // and not a queued one.
        writing.set_value();
        try {
            run(statements,
                "CREATE TABLE t AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 300000) "
                "SELECT x FROM c",
                false);
            written.set_value(run(statements, "SELECT count(*) AS n FROM t", false));
        } catch (const std::exception& e) {
            written.set_value(e.what());
        }
    });
    writing.get_future().wait();
    // An empty tag must not match a job that was posted without one, or this call would stop the
    // write.
    EXPECT_EQ(connection.abandon(""), sql::Connection::Abandoned::none);
    EXPECT_EQ(connection.abandon("main\n1"), sql::Connection::Abandoned::none);
    // All 300000 rows were counted, so the table was filled completely in spite of the two
    // abandons.
    EXPECT_EQ(written.get_future().get(), R"([{"n":300000}])");

    // A running read is interrupted; the job after it runs as usual.
    std::promise<void> reading;
    std::promise<std::string> read;
    bool dropped = false;
    ASSERT_TRUE(connection.post(
        [&](sql::Statements& statements) {
            // Signals that the job is running. The abandon that follows must therefore report
            // `running` and go through an interrupt instead of removing the job from the queue.
            reading.set_value();
            try {
                read.set_value(run(statements, LONG_COUNT, true));
            } catch (const sql::Interrupted& e) {
                read.set_value(std::string("interrupted: ") + e.what());
            } catch (const std::exception& e) {
                read.set_value(e.what());
            }
        },
        "main\n1", [&] { dropped = true; }));
    reading.get_future().wait();
    EXPECT_EQ(connection.abandon("main\n1"), sql::Connection::Abandoned::running);
    auto outcome = read.get_future();
    ASSERT_EQ(outcome.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_EQ(outcome.get(), "interrupted: error returned from database: (code: 9) interrupted");
    // The last argument of `post` is for a job removed before it ran; this one ran and answered
    // for itself, so a call here would mean two answers.
    EXPECT_FALSE(dropped);

    // The job after it runs as usual; once it has, the read's tag is gone.
    std::promise<std::string> next;
    connection.post(
        [&](sql::Statements& statements) { next.set_value(run(statements, "SELECT count(*) AS n FROM t", false)); });
    EXPECT_EQ(next.get_future().get(), R"([{"n":300000}])");
    // The job after it has finished, so the tagged one is certainly over and its tag must no
    // longer be found.
    EXPECT_EQ(connection.abandon("main\n1"), sql::Connection::Abandoned::none);
}

// ---- A page that goes --------------------------------------------------------

TEST_F(SqlServiceTest, ATransactionEndsWithThePageThatBeganIt) {
    auto service = open();
    const auto insert = [&](const char* id) {
        return sql(*service, "execute", "INSERT INTO playlists (id, name, type) VALUES (?, 'n', 'xtream')",
                   Json::array({id}));
    };
    ASSERT_TRUE(insert("committed").ok);
    ASSERT_TRUE(sql(*service, "execute", "BEGIN TRANSACTION").ok);
    ASSERT_TRUE(insert("left-open").ok);
    Peek peek(db_file());
    // Shows that the transaction really holds the file's write lock, so that the successful write
    // later on proves it was released.
    ASSERT_EQ(peek.write("INSERT INTO playlists (id, name, type) VALUES ('other', 'n', 'xtream')"),
              "database is locked");

    // The page reloads: the next page works as after a fresh start.
    service->on_page_ended(m_page++);
    EXPECT_TRUE(sql(*service, "execute", "BEGIN TRANSACTION").ok);
    EXPECT_TRUE(insert("in-transaction").ok);
    EXPECT_TRUE(sql(*service, "execute", "COMMIT").ok);
    EXPECT_TRUE(insert("single").ok);
    EXPECT_EQ(peek.write("INSERT INTO playlists (id, name, type) VALUES ('other', 'n', 'xtream')"), "ok");
    // The row 'left-open' is missing because its transaction was rolled back; the rows before it
    // and those of the new page remain.
    EXPECT_EQ(peek.text("SELECT id FROM playlists ORDER BY id"), "committed;in-transaction;other;single");

    // And it is all in the file after the program has gone.
    service->on_exit();
    service = open();
    EXPECT_EQ(sql(*service, "select", "SELECT id FROM playlists ORDER BY id").json(),
              Json::parse(R"([{"id":"committed"},{"id":"in-transaction"},{"id":"other"},{"id":"single"}])"));
}

TEST_F(SqlServiceTest, WhatAGonePageSentRunsBeforeItsTransactionEndsAndNothingAfter) {
    auto service = open();
    // Sends without waiting, so that a whole series can be queued behind the long select before
    // the page goes.
    const auto statement = [&](const char* query, Json values = Json::array()) {
        return send(*service, "execute", Json{{"db", DB}, {"query", query}, {"values", std::move(values)}});
    };
    const auto ticketed = [&](const char* query, std::uint64_t ticket) {
        return send(*service, "select", Json{{"db", DB}, {"query", query}, {"ticket", ticket}});
    };
    // The old page's statements wait behind its long select when it goes.
    auto running = ticketed(LONG_COUNT, 1);
    auto queued = ticketed("SELECT 2 AS n", 2);
    std::vector<std::future<Answer>> sent;
    // Two transactions of the old page: the first is complete and must take effect, the second has
    // no COMMIT and must be taken back when the page's statements have run.
    for (auto* query : {"BEGIN TRANSACTION", "INSERT INTO playlists (id, name, type) VALUES ('sent', 'n', 'xtream')",
                        "COMMIT", "BEGIN TRANSACTION",
                        "INSERT INTO playlists (id, name, type) VALUES ('left-open', 'n', 'xtream')"})
        sent.push_back(statement(query));

    const auto ended = std::chrono::steady_clock::now();
    service->on_page_ended(m_page++);
    // A call of the old page that came after the notice runs nowhere.
    --m_page;
    // Sent under the old page's number, which was set back for this call alone. It must be refused
    // at once, since its BEGIN would otherwise land in the new page's work.
    auto late = statement("BEGIN TRANSACTION");
    ASSERT_TRUE(ready_within(late, std::chrono::seconds(2)));
    EXPECT_EQ(late.get().text, corvane::shell::PAGE_GONE);
    ++m_page;

    // The new page's first calls: its number 1 is its own select, and its BEGIN opens its own transaction.
    auto own = ticketed("SELECT 3 AS n", 1);
    std::vector<std::future<Answer>> next;
    for (auto* query : {"BEGIN TRANSACTION", "INSERT INTO playlists (id, name, type) VALUES ('next', 'n', 'xtream')",
                        "COMMIT", "INSERT INTO playlists (id, name, type) VALUES ('single', 'n', 'xtream')"})
        next.push_back(statement(query));

    ASSERT_TRUE(ready_within(running, std::chrono::seconds(2)));
    EXPECT_EQ(running.get().text, corvane::shell::SELECT_ABANDONED);
    EXPECT_LT(std::chrono::steady_clock::now() - ended, std::chrono::seconds(2));
    EXPECT_EQ(queued.get().text, corvane::shell::SELECT_ABANDONED);
    // Each of the five was answered with success, including the insert of 'left-open': it ran, and
    // its effect was removed only afterwards with the transaction.
    for (auto& answer : sent) {
        const auto got = answer.get();
        EXPECT_TRUE(got.ok) << got.text;
    }
    EXPECT_EQ(own.get().json(), Json::parse(R"([{"n": 3}])"));
    for (auto& answer : next) {
        const auto got = answer.get();
        EXPECT_TRUE(got.ok) << got.text;
    }
    Peek peek(db_file());
    EXPECT_EQ(peek.text("SELECT id FROM playlists ORDER BY id"), "next;sent;single");
    // Succeeds only if no transaction of either page still holds the write lock.
    EXPECT_EQ(peek.write("DELETE FROM playlists WHERE id = 'single'"), "ok");
}

TEST_F(SqlServiceTest, WhatAGonePageSetOnTheConnectionIsNotLeftForTheNext) {
    // The statements in `set` are run by the page that goes; `check` is run by the next page and
    // must give `expected`, as on a fresh connection.
    struct Case {
        const char* what;
        std::vector<const char*> set;
        const char* check;
        const char* expected;
    };
    // The checks show the effect where they can: with the trigger still there, 'kept' would be
    // deleted by the insert, and a surviving temporary table would hide the real row. The settings
    // are compared with the connection's normal values, such as a busy wait of 5000 ms.
    const Case cases[] = {
        {"a temporary trigger",
         {"CREATE TEMP TRIGGER wipe AFTER INSERT ON playlists BEGIN DELETE FROM playlists WHERE id <> NEW.id; END"},
         "INSERT INTO playlists (id, name, type) VALUES ('added', 'n', 'xtream'); SELECT id FROM playlists ORDER BY id",
         R"([{"id":"added"},{"id":"kept"}])"},
        {"a temporary table in the place of a table",
         {"CREATE TEMP TABLE playlists (id TEXT)"},
         "SELECT id FROM playlists WHERE id = 'kept'",
         R"([{"id":"kept"}])"},
        {"a read-only connection",
         {"PRAGMA query_only = 1"},
         "INSERT INTO playlists (id, name, type) VALUES ('written', 'n', 'xtream') RETURNING id",
         R"([{"id":"written"}])"},
        {"foreign keys off", {"PRAGMA foreign_keys = OFF"}, "PRAGMA foreign_keys", R"([{"foreign_keys":1}])"},
        {"no busy wait", {"PRAGMA busy_timeout = 0"}, "PRAGMA busy_timeout", R"([{"timeout":5000}])"},
        {"temporary data in files", {"PRAGMA temp_store = FILE"}, "PRAGMA temp_store", R"([{"temp_store":2}])"},
        {"an attached database",
         {"ATTACH ':memory:' AS scratch", "CREATE TABLE scratch.t (a)"},
         "SELECT count(*) AS n FROM pragma_database_list WHERE name = 'scratch'",
         R"([{"n":0}])"},
        {"an exclusive lock",
         {"PRAGMA locking_mode = EXCLUSIVE", "INSERT INTO playlists (id, name, type) VALUES ('locked', 'n', 'xtream')"},
         "PRAGMA locking_mode",
         R"([{"locking_mode":"normal"}])"},
    };
    auto service = open();
    ASSERT_TRUE(sql(*service, "execute", "INSERT INTO playlists (id, name, type) VALUES ('kept', 'n', 'xtream')").ok);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* statement : c.set) {
            const auto set = sql(*service, "execute", statement);
            ASSERT_TRUE(set.ok) << set.text;
        }
        service->on_page_ended(m_page++);
        // Sent as a select even where the text inserts, so that the answer shows the rows; a
        // select without a ticket may write.
        const auto got = sql(*service, "select", c.check);
        ASSERT_TRUE(got.ok) << got.text;
        EXPECT_EQ(got.json(), Json::parse(c.expected));
        // Any other connection to the file can write again at once. Opened
        // only now: while one is open, no connection can take the file for itself.
        Peek peek(db_file());
        // Doubles as the reset for the next case: whatever a case added is removed, and 'kept'
        // alone remains.
        EXPECT_EQ(peek.write("DELETE FROM playlists WHERE id NOT IN ('kept')"), "ok");
    }
}

TEST_F(SqlServiceTest, AGonePagesQueuedReadsAreDroppedAndItsWritesStillRun) {
    auto service = open();
    const auto statement = [&](std::string_view command, const char* query) {
        return send(*service, command, Json{{"db", DB}, {"query", query}});
    };
    // The old page's calls wait behind its long select when it goes.
    auto running = send(*service, "select", Json{{"db", DB}, {"query", LONG_COUNT}, {"ticket", 1}});
    std::vector<std::future<Answer>> reads;
    // These carry no ticket, so the page could not have abandoned them one by one. Two are long
    // counts, so the time limit below would be missed if either were run.
    for (const char* query : {LONG_COUNT, "SELECT 1 AS a; SELECT 2 AS b", LONG_COUNT})
        reads.push_back(statement("select", query));
    auto write = statement("execute", "INSERT INTO playlists (id, name, type) VALUES ('sent', 'n', 'xtream')");
    // A write sent as a select. What decides is the text and not the command, so it must run like
    // the execute before it.
    auto selected_write =
        statement("select", "INSERT INTO playlists (id, name, type) VALUES ('returned', 'n', 'xtream') RETURNING id");

    const auto ended = std::chrono::steady_clock::now();
    service->on_page_ended(m_page++);
    auto first = statement("select", "SELECT id FROM playlists ORDER BY id");
    ASSERT_TRUE(ready_within(first, std::chrono::seconds(3)));
    EXPECT_LT(std::chrono::steady_clock::now() - ended, std::chrono::seconds(3));
    // Both rows are there when the new page's first select runs: the old page's writes were
    // completed first, while its reads took no time.
    EXPECT_EQ(first.get().json(), Json::parse(R"([{"id":"returned"},{"id":"sent"}])"));
    EXPECT_EQ(running.get().text, corvane::shell::SELECT_ABANDONED);
    for (auto& read : reads) {
        const auto got = read.get();
        EXPECT_FALSE(got.ok);
        // A dropped read without a ticket answers that the page is gone, whereas the ticketed one
        // above answers as abandoned.
        EXPECT_EQ(got.text, corvane::shell::PAGE_GONE);
    }
    EXPECT_TRUE(write.get().ok);
    EXPECT_EQ(selected_write.get().json(), Json::parse(R"([{"id":"returned"}])"));
}

// Most of the page's selects carry no ticket: one it left running must not
// hold the next page either.
TEST_F(SqlServiceTest, AGonePagesRunningReadStopsAtOnce) {
    auto service = open();
    const auto select = [&](const char* query) { return send(*service, "select", Json{{"db", DB}, {"query", query}}); };
    // The long select starts once the one before it has answered. Should the
    // page go before it started, it is dropped as a queued read instead, and
    // the next page tries again, giving the connection a little longer each
    // time to take it up (on a busy machine it seldom has by the answer).
    for (int attempt = 0; attempt < 40; ++attempt) {
        auto before = select("SELECT 1 AS n");
        auto running = select(LONG_COUNT);
        ASSERT_TRUE(ready_within(before, std::chrono::seconds(10)));
        std::this_thread::sleep_for(std::chrono::milliseconds(10 * attempt));
        const auto ended = std::chrono::steady_clock::now();
        service->on_page_ended(m_page++);
        auto first = select("SELECT 2 AS n");
        ASSERT_TRUE(ready_within(first, std::chrono::seconds(3)));
        const auto waited = std::chrono::steady_clock::now() - ended;
        EXPECT_EQ(first.get().json(), Json::parse(R"([{"n": 2}])"));
        ASSERT_TRUE(ready_within(running, std::chrono::seconds(2)));
        const auto answer = running.get();
        // The select was still queued and was dropped, which is correct but not the case under
        // test; the next round is a new page.
        if (answer.text == corvane::shell::PAGE_GONE)
            continue;
        EXPECT_EQ(answer.text, corvane::shell::SELECT_ABANDONED);
        EXPECT_LT(waited, std::chrono::seconds(1));
        return;
    }
    // Reached when all forty rounds met a queued select; the test then reports that it tested
    // nothing instead of passing.
    FAIL() << "the long select never started before its page went";
}

// Queued, just taken by the connection, or running: a ticketed select its
// page's end catches answers the same, wherever the end finds it.
TEST_F(SqlServiceTest, ATicketedSelectCaughtByItsPagesEndIsAbandonedWhereverItWas) {
    auto service = open();
    // The end comes a little later each time, so that it falls before, while and after the
    // connection takes the select up.
    for (int attempt = 0; attempt < 200; ++attempt) {
        auto select = send(*service, "select", Json{{"db", DB}, {"query", LONG_COUNT}, {"ticket", 1}});
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(2 * attempt);
        // Spins instead of sleeping, as a sleep is far too coarse for steps of two microseconds.
        while (std::chrono::steady_clock::now() < until) {
        }
        service->on_page_ended(m_page++);
        ASSERT_TRUE(ready_within(select, std::chrono::seconds(5)));
        // An assertion and not an expectation, so the first wrong answer stops the sweep and names
        // its round.
        ASSERT_EQ(select.get().text, corvane::shell::SELECT_ABANDONED) << "attempt " << attempt;
    }
}

// A gone page's write is never interrupted: it runs whole, and then the
// transaction the page left open is rolled back, so nothing of it is half kept.
TEST_F(SqlServiceTest, AGonePagesRunningWriteRunsToItsEnd) {
    auto service = open();
    const auto execute = [&](const char* query) {
        return send(*service, "execute", Json{{"db", DB}, {"query", query}});
    };
    constexpr const char* MANY =
        "INSERT INTO numbers WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 1000000) "
        "SELECT x FROM c";
    // Called after the page number has moved on, so it is the next page that counts. It runs on
    // the same connection and thus waits for the write.
    const auto count = [&] { return sql(*service, "select", "SELECT count(*) AS n FROM numbers").json(); };
    ASSERT_TRUE(sql(*service, "execute", "CREATE TABLE numbers (x)").ok);

    struct Case {
        const char* what;
        std::vector<const char*> before;
        Json kept;
    };
    // The same write twice. In a transaction left open, its million rows are rolled back; on its
    // own it is committed when it ends and the rows stay.
    const Case cases[] = {
        {"in the transaction the page left open", {"BEGIN TRANSACTION"}, Json::parse(R"([{"n": 0}])")},
        {"on its own", {}, Json::parse(R"([{"n": 1000000}])")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto ready = execute("DELETE FROM numbers");
        // Overwritten on purpose: `ready` ends up as the answer of the last statement before the
        // big write, so once it arrives that write is the next job or already running.
        for (const char* statement : c.before)
            ready = execute(statement);
        auto writing = execute(MANY);
        ASSERT_TRUE(ready_within(ready, std::chrono::seconds(10)));
        service->on_page_ended(m_page++);
        auto got = count();
        const auto written = writing.get();
        ASSERT_TRUE(written.ok) << written.text;
        // The write itself reports success with the full count in both cases; in the first the
        // rows disappear only after that answer.
        EXPECT_EQ(written.json().at("rowsAffected"), 1000000);
        EXPECT_EQ(got, c.kept);
        Peek peek(db_file());
        // Counted from outside too, so the result is what the file holds and not just what the
        // service's connection sees.
        EXPECT_EQ(peek.text("SELECT count(*) FROM numbers"), c.kept[0]["n"].dump());
    }
}

// Only the page that went is reached: page 11 stays while page 1 goes.
TEST_F(SqlServiceTest, APageThatStaysIsNeverInterrupted) {
    auto service = open();
    constexpr const char* COUNT =
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 3000000) SELECT count(*) AS n FROM c";
    // The number 11 starts with the digit of page 1, so a comparison of texts by prefix would
    // reach the wrong page's statements.
    m_page = 11;
    ASSERT_TRUE(sql(*service, "select", "SELECT 1 AS n").ok);
    auto counting = send(*service, "select", Json{{"db", DB}, {"query", COUNT}});
    auto ticketed = send(*service, "select", Json{{"db", DB}, {"query", COUNT}, {"ticket", 1}});
    service->on_page_ended(1);
    // One plain and one ticketed select, one probably running and the other queued when page 1
    // ends; both must count to the end.
    for (auto* answer : {&counting, &ticketed}) {
        ASSERT_TRUE(ready_within(*answer, std::chrono::seconds(30)));
        const auto got = answer->get();
        ASSERT_TRUE(got.ok) << got.text;
        EXPECT_EQ(got.json(), Json::parse(R"([{"n": 3000000}])"));
    }
}

} // namespace

// ---- Fetched bodies read by statements, large answers as bodies -------------

class SqlBodiesTest : public SqlServiceTest {
protected:
    // Joins an SQL service to a real HTTP service. The callback stands in for the permission
    // check: it notes which window asked, and a text in `m_refusal` refuses the read, while an
    // empty optional allows it.
    void SetUp() override {
        m_service = open();
        m_service->set_bodies(corvane::shell::sql_bodies(m_http, [this](std::string_view window_label) {
            m_labels.push_back(std::string(window_label));
            return m_refusal;
        }));
        ASSERT_TRUE(
            sql(*m_service, "execute",
                "INSERT INTO playlists (id, name, type) VALUES ('p', 'n', 'xtream'); "
                "INSERT INTO categories (id, playlist_id, name, type, xtream_id) VALUES (1, 'p', 'c', 'movies', 5)")
                .ok);
    }

    // Puts a text into the HTTP service as if it were a fetched body and gives its request id.
    std::uint64_t held(std::string_view text) { return m_http.hold(corvane::shell::BodyFile(text)); }

    Answer with_body(std::string_view command, const std::string& query, Json body, Json values = Json::array()) {
        return call(*m_service, command,
                    Json{{"db", DB}, {"query", query}, {"values", std::move(values)}, {"body", body}});
    }

    // Takes the list from the named parameter `$body` and walks it with json_each. The type is the
    // single `?`, so a call gives one value for it and the body does not count among the values.
    static constexpr const char* INSERT_FROM_BODY =
        "INSERT INTO content (category_id, title, rating, added, poster_url, xtream_id, type) "
        "SELECT 1, value ->> '$.name', '', '', '', value ->> '$.id', ? FROM json_each($body)";

    // Declared before the SQL service and so destroyed after it, as that service's access to
    // bodies goes through this object.
    corvane::shell::HttpService m_http;
    std::unique_ptr<SqlService> m_service;
    std::optional<std::string> m_refusal;
    std::vector<std::string> m_labels;
};

TEST_F(SqlBodiesTest, StatementsReadTheBodyInPlaceAndTakeItOnce) {
    const auto rid = held(R"([{"id": 1, "name": "Água"}, {"id": 2, "name": "B"}])");
    // Several statements of one call read the same body; values go to the other placeholders.
    auto answer = with_body("select",
                            std::string("SELECT json_array_length($body) AS n; ") + INSERT_FROM_BODY +
                                "; SELECT count(*) AS stored FROM content WHERE type = ?",
                            rid, Json::array({"movie", "movie"}));
    ASSERT_TRUE(answer.ok) << answer.text;
    // The rows of both selects come in one list, with the insert between them giving none. Two
    // values were sent: the first went to the insert's type, the second to the last select.
    EXPECT_EQ(answer.json(), Json::parse(R"([{"n": 2}, {"stored": 2}])"));
    // Permission was asked for once in the call, although two statements read the body.
    EXPECT_EQ(m_labels, std::vector<std::string>{"main"});
    Peek peek(db_file());
    EXPECT_EQ(peek.text("SELECT title, xtream_id FROM content ORDER BY id"), "Água,1;B,2");

    // The body is gone once read, for statements and for the page alike.
    auto again = with_body("execute", INSERT_FROM_BODY, rid, Json::array({"movie"}));
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.text, "resource id " + std::to_string(rid) + " is invalid");
    // Taking the body for a statement uses it up just as reading it would, so the page cannot have
    // it a second time.
    EXPECT_THROW(m_http.take(rid), std::runtime_error);
}

TEST_F(SqlBodiesTest, RefusalsAndBadCallsLeaveTheBodyWhereItWas) {
    const auto rid = held("[]");
    struct Case {
        const char* name;
        std::function<Answer()> run;
        std::string error;
    };
    // Each case must fail before the body is taken. The case with a refusal sets it for its own
    // call and clears it again, so the cases do not affect each other.
    const Case cases[] = {
        {"unknown request id", [&] { return with_body("execute", INSERT_FROM_BODY, 987, Json::array({"movie"})); },
         "resource id 987 is invalid"},
        {"id of the wrong type", [&] { return with_body("execute", INSERT_FROM_BODY, "1", Json::array({"movie"})); },
         "invalid args `body` for command `execute`: expected a request id"},
        {"$body without a body", [&] { return sql(*m_service, "execute", INSERT_FROM_BODY, Json::array({"movie"})); },
         "the statement reads $body but the call names no body"},
        {"caller that may not read bodies",
         [&] {
             m_refusal = "Command plugin:http|fetch_read_body not allowed by ACL";
             auto answer = with_body("execute", INSERT_FROM_BODY, rid, Json::array({"movie"}));
             m_refusal.reset();
             return answer;
         },
         "Command plugin:http|fetch_read_body not allowed by ACL"},
        {"byte answer of an execute",
         [&] {
             return call(*m_service, "execute", Json{{"db", DB}, {"query", "SELECT 1"}, {"answer", "body"}});
         },
         "invalid args `answer` for command `execute`: expected \"body\" on a select"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = c.run();
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.text, c.error);
    }
    // None of them took it.
    EXPECT_EQ(m_http.take(rid).read_all(), "[]");

    // A service that was never given access to bodies must say so when a select asks for its
    // answer as one.
    auto bare = open();
    auto refused = call(*bare, "select", Json{{"db", DB}, {"query", "SELECT 1"}, {"answer", "body"}});
    EXPECT_EQ(refused.text, corvane::shell::NO_BODIES);
    bare->on_exit();
}

TEST_F(SqlBodiesTest, LargeAnswersLeaveAsBodiesOfJsonLines) {
    ASSERT_TRUE(with_body("execute", INSERT_FROM_BODY,
                          held(R"([{"id": 1, "name": "line\nbreak"}, {"id": 2, "name": "B"}, {"id": 3, "name": "C"}])"),
                          Json::array({"movie"}))
                    .ok);
    auto answer = call(*m_service, "select",
                       Json{{"db", DB},
                            {"query", "SELECT title, xtream_id FROM content WHERE type = ? ORDER BY id"},
                            {"values", Json::array({"movie"})},
                            {"answer", "body"}});
    ASSERT_TRUE(answer.ok) << answer.text;
    const auto rids = answer.json().at("rids");
    // A short answer fits in one body; the ids come as a list because a longer one is split.
    ASSERT_EQ(rids.size(), 1u);
    const auto rid = rids[0].get<std::uint64_t>();
    // Taken as any response body is, once.
    EXPECT_EQ(m_http.take(rid).read_all(), "{\"title\":\"line\\nbreak\",\"xtream_id\":1}\n"
                                           "{\"title\":\"B\",\"xtream_id\":2}\n"
                                           "{\"title\":\"C\",\"xtream_id\":3}\n");
    EXPECT_THROW(m_http.take(rid), std::runtime_error);

    auto empty = call(*m_service, "select",
                      Json{{"db", DB}, {"query", "SELECT 1 WHERE 0"}, {"values", Json::array()}, {"answer", "body"}});
    ASSERT_TRUE(empty.ok) << empty.text;
    // No rows give no body at all, not an empty one that the page would have to fetch.
    EXPECT_EQ(empty.json(), Json::parse(R"({"rids": []})"));
}

TEST_F(SqlBodiesTest, ALargeAnswerLeavesInSeveralBodiesOfWholeLines) {
    // About 3 MB of lines: more than one piece.
    auto answer = call(*m_service, "select",
                       Json{{"db", DB},
                            {"query", "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6000) "
                                      "SELECT i, printf('%.500c', 'x') AS t FROM n"},
                            {"values", Json::array()},
                            {"answer", "body"}});
    ASSERT_TRUE(answer.ok) << answer.text;
    const auto rids = answer.json().at("rids");
    // At roughly 510 bytes a line, 6000 lines come to about 3 MB; without a second piece this test
    // would say nothing about splitting.
    ASSERT_GT(rids.size(), 1u);
    // Counts on across the pieces, so a line that was lost, repeated or out of order shows at
    // once.
    std::int64_t next = 1;
    for (const auto& rid : rids) {
        const auto piece = m_http.take(rid.get<std::uint64_t>()).read_all();
        ASSERT_FALSE(piece.empty());
        // Each piece ends with a whole line, which lets a reader parse the pieces one by one
        // without joining them.
        ASSERT_EQ(piece.back(), '\n');
        for (std::size_t at = 0; at < piece.size();) {
            const auto end = piece.find('\n', at);
            ASSERT_EQ(Json::parse(piece.substr(at, end - at)).at("i").get<std::int64_t>(), next++);
            at = end + 1;
        }
    }
    EXPECT_EQ(next, 6001);
}

TEST_F(SqlBodiesTest, AFailedLargeAnswerHoldsNoBody) {
    // Its id is the mark against which the next one is compared.
    const auto before = held("before");
    // The fault comes at row 5000, after about 2.5 MB of good lines, so text for the answer has
    // already been built up when the select fails.
    auto answer =
        call(*m_service, "select",
             Json{{"db", DB},
                  {"query", "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6000) "
                            "SELECT i, CASE WHEN i < 5000 THEN printf('%.500c', 'x') ELSE json('not json') END FROM n"},
                  {"values", Json::array()},
                  {"answer", "body"}});
    EXPECT_FALSE(answer.ok);
    // Request ids are given in turn: the failed select was given none.
    EXPECT_EQ(held("after"), before + 1);
}

TEST_F(SqlBodiesTest, AGonePagesAnswersAreFreedAndALateOneHoldsNone) {
    const auto as_body = [&](const char* query) {
        return send(*m_service, "select",
                    Json{{"db", DB}, {"query", query}, {"values", Json::array()}, {"answer", "body"}});
    };
    // Answered but not fetched by the page: a body that is still held when the page goes.
    auto unread = as_body("SELECT 1 AS n");
    const auto unread_rids = unread.get().json().at("rids");
    ASSERT_EQ(unread_rids.size(), 1u);
    // Run after the page has gone: behind a select that holds the connection until then.
    auto blocking = send(*m_service, "select", Json{{"db", DB}, {"query", LONG_COUNT}, {"ticket", 1}});
    auto behind = as_body("SELECT 2 AS n");

    m_service->on_page_ended(m_page);
    // Both services are told about the end. The SQL service stops the page's statements, and the
    // HTTP service frees the bodies it held for that page.
    m_http.on_page_ended(m_page);
    ++m_page;
    EXPECT_EQ(blocking.get().text, corvane::shell::SELECT_ABANDONED);
    EXPECT_EQ(behind.get().text, corvane::shell::PAGE_GONE);
    EXPECT_THROW(m_http.take(unread_rids[0].get<std::uint64_t>()), std::runtime_error);
    // Request ids are given in turn: the late answer was given none.
    const auto next = m_http.hold(corvane::shell::BodyFile(std::string_view("next")), m_page);
    // The id directly follows that of the unread body, so the dropped select never created one.
    EXPECT_EQ(next, unread_rids[0].get<std::uint64_t>() + 1);

    auto answer = as_body("SELECT 3 AS n").get();
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(m_http.take(answer.json().at("rids")[0].get<std::uint64_t>()).read_all(), "{\"n\":3}\n");
}

// ---- One statement run for each element of a fetched list --------------------

class SqlEachTest : public SqlBodiesTest {
protected:
    void SetUp() override {
        SqlBodiesTest::SetUp();
        // The column `v` has no type, so it keeps a value in the form it was bound, and `tag` may
        // not be NULL, which gives the later tests a way to make an element fail.
        ASSERT_TRUE(sql(*m_service, "execute", "CREATE TABLE probe (v, t TEXT, tag TEXT NOT NULL)").ok);
    }

    // Sends the statement with `each` set. The default value "x" is for the `?` of PROBE_INSERT; a
    // statement without a placeholder must be given an empty list.
    Answer each(const std::string& query, Json body, Json values = Json::array({"x"})) {
        return call(*m_service, "execute",
                    Json{{"db", DB}, {"query", query}, {"values", std::move(values)}, {"body", body}, {"each", true}});
    }

    // Shows `v` through quote(), so that the number 1 and the text '1' look different in the
    // result.
    std::string probe() { return Peek(db_file()).text("SELECT quote(v), t, tag FROM probe ORDER BY rowid"); }

    // `$v` is filled from the element's member of that name, while `?` comes from the call's
    // values and is the same for each element. `t` stores the type SQLite saw.
    static constexpr const char* PROBE_INSERT = "INSERT INTO probe (v, t, tag) VALUES ($v, typeof($v), ?)";
};

TEST_F(SqlEachTest, EachObjectBindsItsMembersByName) {
    // Some conversions are easy to miss: 2.0 becomes the integer 2, a nested object or list is
    // bound as its original text with its spaces, a missing member is NULL, and of two members
    // with the same name the last counts.
    const struct {
        const char* element;
        const char* row;
    } cases[] = {
        {R"({})", "NULL,null,x"},
        {R"({"v": null})", "NULL,null,x"},
        {R"({"v": true})", "1,integer,x"},
        {R"({"v": false})", "0,integer,x"},
        {R"({"v": 12, "other": "not bound"})", "12,integer,x"},
        {R"({"v": 2.0})", "2,integer,x"},
        {R"({"v": 1.5})", "1.5,real,x"},
        {R"({"v": "Água"})", "'Água',text,x"},
        {R"({"v": ""})", "'',text,x"},
        {R"({"v": {"a": [1, "b"]}})", R"('{"a": [1, "b"]}',text,x)"},
        {R"({"v": [1, 2]})", "'[1, 2]',text,x"},
        {R"({"v": 1, "v": "last"})", "'last',text,x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element);
        ASSERT_TRUE(sql(*m_service, "execute", "DELETE FROM probe").ok);
        auto answer = each(PROBE_INSERT, held(std::string("[") + c.element + "]"));
        ASSERT_TRUE(answer.ok) << answer.text;
        EXPECT_EQ(answer.json().at("rowsAffected"), 1);
        EXPECT_EQ(probe(), c.row);
    }
    // A member left out by the next element is not carried over from the one before.
    ASSERT_TRUE(sql(*m_service, "execute", "DELETE FROM probe").ok);
    auto answer = each(PROBE_INSERT, held(R"([{"v": 1}, {}, 7, "text", null, [1], {"v": 3}])"));
    ASSERT_TRUE(answer.ok) << answer.text;
    // Seven elements were seen, but the statement ran for the three objects alone; numbers, texts,
    // null and lists are passed over without an error.
    EXPECT_EQ(answer.json(), Json::parse(R"({"rowsAffected": 3, "lastInsertId": 3, "shape": "array", "elements": 7})"));
    EXPECT_EQ(probe(), "1,integer,x;NULL,null,x;3,integer,x");
}

TEST_F(SqlEachTest, AFailingElementOrAListThatIsNotJsonLeavesNothingStored) {
    // On its own: the call's transaction is taken back.
    auto alone = each("INSERT INTO probe (v, t, tag) VALUES ($v, 'list', $tag)",
                      held(R"([{"v": 1, "tag": "a"}, {"v": 2, "tag": "b"}, {"v": 3}])"), Json::array());
    EXPECT_FALSE(alone.ok);
    // The third element has no tag, so NULL reaches a NOT NULL column after two rows had already
    // gone in.
    EXPECT_EQ(alone.text, "error returned from database: (code: 1299) NOT NULL constraint failed: probe.tag");
    EXPECT_EQ(probe(), "");

    // Inside the page's own transaction: that transaction goes whole, as the page rolls it back anyway.
    ASSERT_TRUE(sql(*m_service, "execute", "BEGIN TRANSACTION").ok);
    ASSERT_TRUE(sql(*m_service, "execute", "INSERT INTO probe (v, t, tag) VALUES (0, 'before', 'x')").ok);
    auto failed = each("INSERT INTO probe (v, t, tag) VALUES ($v, 'list', $tag)",
                       held(R"([{"v": 1, "tag": "a"}, {"v": 2, "tag": "b"}, {"v": 3}])"), Json::array());
    EXPECT_FALSE(failed.ok);
    // SQLite's answer to a ROLLBACK with no transaction open: the failure had already ended the
    // page's transaction.
    EXPECT_EQ(sql(*m_service, "execute", "ROLLBACK").text,
              "error returned from database: (code: 1) cannot rollback - no transaction is active");
    // The row 'before' is gone too, as it was part of the same transaction.
    EXPECT_EQ(probe(), "");
    ASSERT_TRUE(sql(*m_service, "execute", "INSERT INTO probe (v, t, tag) VALUES (0, 'before', 'x')").ok);

    // Not JSON, with two objects before the fault: nothing runs, and the
    // bytes are kept again for the caller to read what came instead.
    const std::string page = R"([{"v": 1}, {"v": 2}, <html>Bad gateway</html>)";
    auto invalid = each(PROBE_INSERT, held(page));
    // A body that is not JSON is reported as a shape and not as an error, so the answer is `ok`
    // and has to be looked at.
    ASSERT_TRUE(invalid.ok) << invalid.text;
    EXPECT_EQ(invalid.json().at("shape"), "invalid");
    EXPECT_EQ(invalid.json().at("rowsAffected"), 0);
    // The answer names an id under which the unchanged bytes can be fetched, although the call had
    // taken the body.
    EXPECT_EQ(m_http.take(invalid.json().at("rid").get<std::uint64_t>()).read_all(), page);
    EXPECT_EQ(probe(), "0,before,x");

    // JSON that is not a list runs nothing.
    for (const char* other : {R"({"user_info": {"auth": 0}})", "null", R"("text")"}) {
        auto answer = each(PROBE_INSERT, held(other));
        ASSERT_TRUE(answer.ok) << answer.text;
        EXPECT_EQ(answer.json().at("rowsAffected"), 0) << other;
        EXPECT_EQ(answer.json().at("elements"), 0) << other;
        EXPECT_FALSE(answer.json().contains("rid")) << other;
    }
    EXPECT_EQ(Json::parse(each(PROBE_INSERT, held("[]")).text).at("shape"), "array");
    EXPECT_EQ(probe(), "0,before,x");
}

TEST_F(SqlEachTest, BadCallsAreRefusedAndABodyIsTakenOnce) {
    const auto rid = held(R"([{"v": 1}])");
    struct Case {
        const char* name;
        std::function<Answer()> run;
        std::string error;
    };
    // These are refused before the body is taken, which is why `rid` can be used again below.
    const Case cases[] = {
        {"unknown request id", [&] { return each(PROBE_INSERT, 987); }, "resource id 987 is invalid"},
        {"no body",
         [&] {
             return call(*m_service, "execute",
                         Json{{"db", DB}, {"query", PROBE_INSERT}, {"values", Json::array({"x"})}, {"each", true}});
         },
         "invalid args `each` for command `execute`: expected an execute that names a body"},
        {"on a select",
         [&] {
             return call(*m_service, "select",
                         Json{{"db", DB}, {"query", PROBE_INSERT}, {"body", rid}, {"each", true}});
         },
         "invalid args `each` for command `select`: expected an execute that names a body"},
        {"caller that may not read bodies",
         [&] {
             m_refusal = "Command plugin:http|fetch_read_body not allowed by ACL";
             auto answer = each(PROBE_INSERT, rid);
             m_refusal.reset();
             return answer;
         },
         "Command plugin:http|fetch_read_body not allowed by ACL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = c.run();
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.text, c.error);
    }

    // Refused after the body was taken: the statement is not one, or the values do not fit.
    auto two = each(std::string(PROBE_INSERT) + "; SELECT 1", rid);
    EXPECT_EQ(two.text, "a statement run for each element must be one statement");
    auto again = each(PROBE_INSERT, rid);
    EXPECT_EQ(again.text, "resource id " + std::to_string(rid) + " is invalid");
    // The list is empty, so no element would have run; the number of values is checked all the
    // same.
    auto mismatch = each(PROBE_INSERT, held("[]"), Json::array());
    EXPECT_EQ(mismatch.text, "the statement expects 1 values but 0 were given");
    EXPECT_EQ(probe(), "");
}

// ---- What a page's queued statements hold -------------------------------------

class SqlQueuedTest : public SqlServiceTest {
protected:
    // Three limits small enough to reach: bodies of 100000 bytes, a total of 1250000 bytes, and 16
    // queued statements. The half body keeps the thirteenth clearly over the limit and the twelfth
    // clearly under it.
    static constexpr std::uint64_t BODY = 100'000;
    // Twelve bodies and a half.
    static constexpr std::uint64_t LIMIT = 12 * BODY + BODY / 2;
    static constexpr std::size_t QUEUE = 16;

    void SetUp() override {
        // The path gives the size of the answer, so a test chooses how many bytes it fetches.
        m_server->Get(R"(/sized/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(std::string(std::stoull(req.matches[1]), 'b'), "application/octet-stream");
        });
        // Answers with the length of what was sent, so the short answer also proves that the whole
        // request body arrived.
        m_server->Post("/count", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(std::to_string(req.body.size()), "text/plain");
        });
        m_server.start();
        corvane::shell::SqlLimits limits;
        limits.max_queued_statements = QUEUE;
        m_service = open(corvane::migrations(), limits);
        m_service->set_bodies(
            corvane::shell::sql_bodies(m_http, [](std::string_view) { return std::optional<std::string>(); }));
    }

    void TearDown() override {
        // The service goes first, which ends its statements and their hold on bodies before the
        // server stops.
        m_service->on_exit();
        m_server.stop();
    }

    std::string url() const { return m_server.url("/sized/" + std::to_string(BODY)); }

    // A body fetched over loopback and not read: its request id, or the refusal.
    corvane::test::Outcome fetched() {
        // Two calls make one body: `fetch` gives a request id, and `fetch_send` sends the request
        // and gives the response with the id of its body. A refusal at either step is returned as
        // it is.
        auto made = corvane::test::call(m_http, "fetch", Json{{"url", url()}}, std::chrono::seconds(30), m_page);
        if (!made.ok)
            return made;
        return corvane::test::call(m_http, "fetch_send", Json{{"rid", made.value}}, std::chrono::seconds(30), m_page);
    }

    // Queues a select that names a body and needs it when it runs; with a ticket it can also be
    // dropped before that.
    std::future<Answer> length_of(const Json& rid, std::optional<std::uint64_t> ticket = {}) {
        Json args{{"db", DB}, {"query", "SELECT length($body) AS n"}, {"body", rid}};
        if (ticket)
            args["ticket"] = *ticket;
        return send(*m_service, "select", std::move(args));
    }

    // Answered once every job queued before it has run and gone.
    void settled() { ASSERT_TRUE(sql(*m_service, "select", "SELECT 1").ok); }

    const std::string m_refusal =
        "the answers and bodies the page has not taken would pass the limit of " + std::to_string(LIMIT) + " bytes";
    // The one count of bytes that the HTTP service is given and that the tests read. It is
    // declared before that service, which takes it in its initialiser.
    std::shared_ptr<corvane::shell::PageHoldings> m_holdings = std::make_shared<corvane::shell::PageHoldings>(LIMIT);
    corvane::shell::HttpService m_http{corvane::shell::HttpTimeouts{}, corvane::shell::HttpLimits{}, m_holdings};
    corvane::test::LoopbackServer m_server;
    std::unique_ptr<SqlService> m_service;
};

TEST_F(SqlQueuedTest, AQueuedStatementsBodyCountsUntilItHasRun) {
    // Keeps the connection busy, so that the statements sent after it stay queued until ticket 1
    // is abandoned.
    auto running = send(*m_service, "select", Json{{"db", DB}, {"query", LONG_COUNT}, {"ticket", 1}});

    // Dropped before it ran, a statement gives its body's share back.
    auto first = fetched();
    ASSERT_TRUE(first.ok) << first.text;
    auto dropped = length_of(first.value["rid"], 2);
    // The statement has been given the body but has not run, and the bytes still count; handing
    // them over must not make room for more.
    EXPECT_EQ(m_holdings->held(), BODY);
    EXPECT_EQ(call(*m_service, "abandon", Json{{"db", DB}, {"ticket", 2}}).text, "true");
    EXPECT_EQ(dropped.get().text, corvane::shell::SELECT_ABANDONED);
    EXPECT_EQ(m_holdings->held(), 0u);

    // Twelve bodies named by statements queued behind the long select still
    // count, so the thirteenth is refused as it arrives.
    std::vector<std::future<Answer>> lengths;
    // Twelve bodies are 1200000 bytes and fit in 1250000; one more would make 1300000.
    for (int i = 0; i < 12; ++i) {
        auto body = fetched();
        ASSERT_TRUE(body.ok) << body.text;
        lengths.push_back(length_of(body.value["rid"]));
    }
    EXPECT_EQ(m_holdings->held(), 12 * BODY);
    EXPECT_EQ(fetched().text, "error sending request for url (" + url() + "): " + m_refusal);

    // Run, they give it back.
    EXPECT_EQ(call(*m_service, "abandon", Json{{"db", DB}, {"ticket", 1}}).text, "true");
    EXPECT_EQ(running.get().text, corvane::shell::SELECT_ABANDONED);
    for (auto& length : lengths) {
        ASSERT_TRUE(ready_within(length, std::chrono::seconds(10)));
        EXPECT_EQ(length.get().json(), Json::parse(R"([{"n": 100000}])"));
    }
    // The answers have been taken and the statements have run, so nothing is counted any longer
    // and the next fetch succeeds.
    EXPECT_EQ(m_holdings->held(), 0u);
    EXPECT_TRUE(fetched().ok);
}

TEST_F(SqlQueuedTest, ARequestsOwnBodyCountsUntilItIsSentOrDropped) {
    // Only prepares a request: `fetch` stores its body of 500000 bytes, and nothing is sent before
    // `fetch_send`.
    const auto post = [&] {
        return corvane::test::call(m_http, "fetch",
                                   Json{{"url", m_server.url("/count")},
                                        {"method", "POST"},
                                        {"headers", {{"Content-Type", "application/octet-stream"}}},
                                        {"body", std::string(5 * BODY, 'p')}},
                                   std::chrono::seconds(30), m_page);
    };
    auto kept = post();
    auto cancelled = post();
    ASSERT_TRUE(kept.ok && cancelled.ok) << kept.text << cancelled.text;
    // Two stored bodies are 1000000 bytes, and a third would bring 1500000. The count below shows
    // that the refused one left nothing behind.
    EXPECT_EQ(post().text, m_refusal);
    EXPECT_EQ(m_holdings->held(), 10 * BODY);

    EXPECT_TRUE(corvane::test::call(m_http, "fetch_cancel", Json{{"rid", cancelled.value}}).ok);
    EXPECT_EQ(m_holdings->held(), 5 * BODY);
    auto sent = corvane::test::call(m_http, "fetch_send", Json{{"rid", kept.value}});
    // Sending released the 500000 bytes of the request, and the six digits of the answer took
    // their place.
    ASSERT_TRUE(sent.ok) << sent.text;
    // Its answer, "500000", is all it holds now.
    EXPECT_EQ(m_holdings->held(), 6u);
    EXPECT_EQ(corvane::shell::base64_decode(
                  corvane::test::call(m_http, "fetch_read_body", Json{{"rid", kept.value}}).value.get<std::string>()),
              "500000");

    auto gone = post();
    ASSERT_TRUE(gone.ok) << gone.text;
    // Without a cancel or a send, the end of the page is what frees a prepared request's body.
    m_http.on_page_ended(m_page);
    EXPECT_EQ(m_holdings->held(), 0u);
}

TEST_F(SqlQueuedTest, APageQueuesOnlySoManyStatements) {
    const std::string refusal = "the statements the page has queued would pass the limit of 16";
    auto running = send(*m_service, "select", Json{{"db", DB}, {"query", LONG_COUNT}, {"ticket", 1}});
    std::vector<std::future<Answer>> queued;
    // Starts at 1 because the long select already counts as one: with these fifteen the page has
    // 16, the limit.
    for (std::size_t i = 1; i < QUEUE; ++i)
        queued.push_back(send(*m_service, "execute",
                              Json{{"db", DB},
                                   {"query", "INSERT INTO playlists (id, name, type) VALUES (?, 'n', 'xtream')"},
                                   {"values", Json::array({std::to_string(i)})}}));
    // Refused before its body is taken: the body stays where it was.
    auto body = fetched();
    ASSERT_TRUE(body.ok) << body.text;
    auto over = length_of(body.value["rid"]);
    ASSERT_TRUE(ready_within(over, std::chrono::seconds(2)));
    EXPECT_EQ(over.get().text, refusal);
    // The limit also applies to a plain select without a body, so it is the number of statements
    // that is refused.
    EXPECT_EQ(sql(*m_service, "select", "SELECT 1").text, refusal);
    // Another page's statements have their own count.
    ++m_page;
    // Sent under the next page's number while the first page is at its limit. It must be accepted,
    // and it is answered below once the queue moves.
    auto next = send(*m_service, "select", Json{{"db", DB}, {"query", "SELECT 2 AS n"}});
    --m_page;

    // Abandoning has to work with a full queue, as it is the page's way to make room.
    EXPECT_EQ(call(*m_service, "abandon", Json{{"db", DB}, {"ticket", 1}}).text, "true");
    EXPECT_EQ(running.get().text, corvane::shell::SELECT_ABANDONED);
    for (auto& answer : queued)
        EXPECT_TRUE(answer.get().ok);
    EXPECT_EQ(next.get().json(), Json::parse(R"([{"n": 2}])"));
    // An answer is given from inside its job, so the job may still count for a moment afterwards;
    // this later statement shows that those before it are gone.
    settled();
    // The same body that the refused call named is read in full: the refusal had not used it up.
    EXPECT_EQ(length_of(body.value["rid"]).get().json(), Json::parse(R"([{"n": 100000}])"));
}
