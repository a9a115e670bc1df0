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
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

} // namespace
} // namespace corvane::download
