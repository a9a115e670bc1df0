// The rows a running download writes, while the page's own connection holds the database.
#include "commands/download/download_rows.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>

namespace corvane::download {
namespace {

using namespace std::chrono_literals;
using test::DownloadsDatabase;
using test::TempDir;

// Longer than the host ever waited for the page before giving a write up.
constexpr auto PAGE_HOLD = 6s;

// The page's connection, in the database's own journal mode, holding a write transaction.
class PageConnection {
public:
    explicit PageConnection(const std::filesystem::path& file) {
        sqlite3_open(file.c_str(), &m_db);
        exec("BEGIN IMMEDIATE");
    }
    ~PageConnection() { sqlite3_close(m_db); }
    PageConnection(const PageConnection&) = delete;
    PageConnection& operator=(const PageConnection&) = delete;

    void exec(const std::string& sql) {
        char* error = nullptr;
        const int rc = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error);
        EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (error ? error : "");
        sqlite3_free(error);
    }

private:
    sqlite3* m_db = nullptr;
};

bool reaches(const DownloadsDatabase& db, const std::string& sql, const std::string& expected,
             std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (db.value(sql) != expected) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

TEST(DownloadRowsTest, AnEndReachesTheRowHoweverLongThePageHoldsTheDatabase) {
    struct Case {
        const char* name;
        // What the page does inside its transaction, and how the transaction ends.
        const char* page_write;
        const char* page_end;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"the page commits", "UPDATE downloads SET progress = 40 WHERE download_id = 'film'", "COMMIT",
         "completed 100.0 2048 /films/Film.mp4"},
        // The page's own completion write goes with it; the host's must still land.
        {"the page goes", "UPDATE downloads SET status = 'completed' WHERE download_id = 'film'", "ROLLBACK",
         "completed 100.0 2048 /films/Film.mp4"},
        // A row the page deleted (a cancel) is not made again.
        {"the row is deleted meanwhile", "DELETE FROM downloads WHERE download_id = 'film'", "COMMIT", ""},
        {"the download fails", "UPDATE downloads SET progress = 40 WHERE download_id = 'film'", "ROLLBACK",
         "failed Erro ao receber dados: x"},
    };
    const std::string row = "SELECT status || ' ' || coalesce(error_message, progress || ' ' || total_bytes || ' ' || "
                            "file_path) FROM downloads WHERE download_id = '";

    // The cases run side by side, so the hold is waited for once.
    TempDir dir;
    std::vector<std::unique_ptr<DownloadsDatabase>> databases;
    std::vector<std::unique_ptr<PageConnection>> pages;
    std::vector<DownloadRows> rows;
    std::vector<std::future<void>> writes;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        databases.push_back(std::make_unique<DownloadsDatabase>(dir.path() / ("db" + std::to_string(i))));
        databases[i]->exec("PRAGMA journal_mode = WAL");
        databases[i]->add("film", "downloading");
        databases[i]->add("next", "downloading");
        pages.push_back(std::make_unique<PageConnection>(databases[i]->file()));
        pages[i]->exec(cases[i].page_write);
        rows.emplace_back(databases[i]->file());
    }
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < cases.size(); ++i)
        writes.push_back(std::async(std::launch::async, [&, i] {
            rows[i].record_target("film", "/films/Film.mp4");
            if (cases[i].expected[0] == 'f')
                rows[i].mark_download_failed("film", "Erro ao receber dados: x");
            else
                rows[i].mark_completed("film", "/films/Film.mp4", 2048, 2048);
            // Queued behind the film's writes: once it lands, those have run.
            rows[i].mark_download_failed("next", "done");
        }));
    // The download goes on while its writes wait.
    for (auto& write : writes)
        EXPECT_EQ(write.wait_for(5s), std::future_status::ready);
    std::this_thread::sleep_until(start + PAGE_HOLD);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(databases[i]->value("SELECT status FROM downloads WHERE download_id = 'film'"), "downloading");
        pages[i]->exec(cases[i].page_end);
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_TRUE(reaches(*databases[i], row + "next'", "failed done"));
        EXPECT_EQ(databases[i]->value(row + "film'"), cases[i].expected);
    }
}

TEST(DownloadRowsTest, ARowTheCleanUpTookForInterruptedReadsRunningWhenTheHostTakesIt) {
    TempDir dir;
    DownloadsDatabase db(dir.path() / "db");
    db.add("film", "failed");
    db.add("gone", "cancelled");
    const DownloadRows rows(db.file());
    rows.record_target("film", "/films/Film.mp4");
    rows.record_target("gone", "/films/Gone.mp4");
    EXPECT_EQ(db.value("SELECT status || ' ' || file_path FROM downloads WHERE download_id = 'film'"),
              "downloading /films/Film.mp4");
    EXPECT_EQ(db.value("SELECT status || ' ' || coalesce(file_path, 'none') FROM downloads WHERE download_id = 'gone'"),
              "cancelled none");
}

TEST(DownloadRowsTest, TheProgramsEndDoesNotWaitForAHeldDatabase) {
    TempDir dir;
    DownloadsDatabase db(dir.path() / "db");
    db.exec("PRAGMA journal_mode = WAL");
    db.add("film", "downloading");
    PageConnection page(db.file());
    page.exec("UPDATE downloads SET progress = 1");
    const auto start = std::chrono::steady_clock::now();
    {
        const DownloadRows rows(db.file());
        rows.mark_completed("film", "/films/Film.mp4", 1, 1);
        // Another program's lock: the end's wait for it is bounded.
        rows.finish_writes(300ms);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_EQ(db.value("SELECT status FROM downloads WHERE download_id = 'film'"), "downloading");
}

TEST(DownloadRowsTest, TheProgramsEndLandsTheWritesHeldBehindAPageThatWentWithItsWindow) {
    TempDir dir;
    DownloadsDatabase db(dir.path() / "db");
    db.exec("PRAGMA journal_mode = WAL");
    db.add("film", "downloading");
    db.add("late", "downloading");
    auto page = std::make_unique<PageConnection>(db.file());
    page->exec("UPDATE downloads SET status = 'completed'");
    const DownloadRows rows(db.file());
    // A download's thread still holds its copy when the process ends, so
    // the writer's last copy never goes before the exit.
    const auto kept = std::make_unique<DownloadRows>(rows);
    rows.mark_completed("film", "/films/Film.mp4", 2048, 2048);
    page.reset();
    rows.finish_writes(2s);
    EXPECT_EQ(db.value("SELECT status || ' ' || total_bytes FROM downloads WHERE download_id = 'film'"),
              "completed 2048");
    // A download that ends after the exit's wait for downloads writes at once.
    kept->mark_completed("late", "/films/Late.mp4", 1, 1);
    EXPECT_EQ(db.value("SELECT status FROM downloads WHERE download_id = 'late'"), "completed");
}

// What the start finds in the table, settled in one transaction within its limit.
class SettleTest : public ::testing::Test {
protected:
    static constexpr const char* REASON = "interrupted";

    // Every running row marked failed, except those the judge keeps live.
    std::size_t settle(std::chrono::milliseconds limit = START_LIMIT) const {
        return DownloadRows(m_db.file()).settle_running(
            [](const DownloadRows::Running& row) {
                if (row.file_path == "/films/Live.mp4")
                    return DownloadRows::Verdict{DownloadRows::Verdict::LIVE};
                if (row.file_path == "/films/Whole.mp4")
                    return DownloadRows::Verdict{DownloadRows::Verdict::WHOLE, 2048};
                return DownloadRows::Verdict{DownloadRows::Verdict::INTERRUPTED};
            },
            REASON, limit);
    }

    TempDir m_dir;
    DownloadsDatabase m_db{m_dir.path() / "database.db"};
};

TEST_F(SettleTest, AHundredThousandRunningRowsAreMarkedAtOnce) {
    m_db.exec("PRAGMA journal_mode = WAL");
    m_db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
              "INSERT INTO downloads (download_id, content_title, content_type, status, file_path) "
              "SELECT 'd' || i, 'Film', 'movie', CASE i % 2 WHEN 0 THEN 'pending' ELSE 'downloading' END, "
              "'/films/' || i || '.mp4' FROM n");
    m_db.add("live", "downloading", "/films/Live.mp4");
    m_db.add("whole", "downloading", "/films/Whole.mp4");
    m_db.add("done", "completed", "/films/Done.mp4");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(settle(), 100000u);
    // Marked one at a time, each its own commit, this took minutes.
    EXPECT_LT(std::chrono::steady_clock::now() - start, START_LIMIT);
    EXPECT_EQ(m_db.value("SELECT count(*) FROM downloads WHERE status = 'failed' AND error_message = 'interrupted'"),
              "100000");
    EXPECT_EQ(m_db.value("SELECT group_concat(download_id || ' ' || status, ', ') FROM downloads "
                         "WHERE status <> 'failed'"),
              "live downloading, whole completed, done completed");
    EXPECT_EQ(m_db.value("SELECT progress || ' ' || downloaded_bytes || ' ' || total_bytes FROM downloads "
                         "WHERE download_id = 'whole'"),
              "100.0 2048 2048");
}

// Nothing but a plain table named downloads is read, and nothing that passes
// the limit changes a row: the page's statements wait behind these reads.
TEST_F(SettleTest, OnlyThePlainTableIsReadAndNothingPassesTheLimit) {
    struct Case {
        const char* what;
        const char* setup;
        // The rows of the table that keeps them, after the start.
        const char* table;
        const char* rows;
        std::size_t completed_paths;
    };
    const char* forever = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) ";
    const std::string view = std::string("ALTER TABLE downloads RENAME TO kept; CREATE VIEW downloads AS ") + forever +
                             "SELECT i AS id, '' AS file_path, 'downloading' AS status FROM n";
    const std::string slow_trigger = "CREATE TRIGGER slow AFTER UPDATE ON downloads BEGIN SELECT count(*) FROM "
                                     "downloads a, downloads b, downloads c, downloads d, downloads e, downloads f; END";
    const Case cases[] = {
        {"a view that never ends in its place", view.c_str(), "kept", "downloading,downloading", 0},
        {"a virtual table in its place",
         "ALTER TABLE downloads RENAME TO kept; CREATE VIRTUAL TABLE downloads USING fts5(id, file_path, status)",
         "kept", "downloading,downloading", 0},
        {"a trigger that does not end within the limit", slow_trigger.c_str(), "downloads", "downloading,downloading",
         18},
        {"no table at all", "ALTER TABLE downloads RENAME TO kept", "kept", "downloading,downloading", 0},
    };
    constexpr auto LIMIT = std::chrono::milliseconds(500);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        DownloadsDatabase db(dir.path() / "database.db");
        for (int i = 0; i < 20; ++i)
            db.add("d" + std::to_string(i), i < 2 ? "downloading" : "completed", "/films/" + std::to_string(i) + ".mp4");
        db.exec(c.setup);
        const DownloadRows rows(db.file());
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(rows.settle_running([](const DownloadRows::Running&) { return DownloadRows::Verdict{}; }, REASON,
                                      LIMIT),
                  0u);
        EXPECT_EQ(rows.completed_file_paths(LIMIT).size(), c.completed_paths);
        // Bounded by the limit (twice: one read, one settle), with room for a busy machine.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2 * LIMIT + 2s);
        EXPECT_EQ(db.value(std::string("SELECT group_concat(status) FROM (SELECT status FROM ") + c.table +
                           " WHERE status <> 'completed')"),
                  c.rows);
    }
}

} // namespace
} // namespace corvane::download
