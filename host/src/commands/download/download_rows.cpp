#include "commands/download/download_rows.hpp"

#include "shell/services/sql_error.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <variant>

#include <sqlite3.h>

namespace corvane::download {

namespace {

using shell::sql::ConnectionPtr;
using shell::sql::StatementPtr;
using Clock = std::chrono::steady_clock;

// Waits this long for the page's connection to finish a write.
constexpr int BUSY_TIMEOUT_MS = 5000;
// A running download's write waits this long before it is handed to the
// writer's own thread, so the download goes on while the page holds the file.
constexpr auto FIRST_WAIT = std::chrono::milliseconds(1000);
// How often a held-back write tries the lock again.
constexpr auto RETRY_PAUSE = std::chrono::milliseconds(50);

ConnectionPtr open_database(const std::filesystem::path& file) {
    if (file.empty())
        return nullptr;
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
    ConnectionPtr db(raw);
    if (rc != SQLITE_OK)
        return nullptr;
    sqlite3_busy_timeout(db.get(), BUSY_TIMEOUT_MS);
    return db;
}

StatementPtr prepared(sqlite3* db, const char* sql) {
    sqlite3_stmt* raw = nullptr;
    if (!db || sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK)
        return nullptr;
    return StatementPtr(raw);
}

std::string text_column(sqlite3_stmt* stmt, int column) {
    const auto* text = sqlite3_column_text(stmt, column);
    return text ? std::string(reinterpret_cast<const char*>(text), sqlite3_column_bytes(stmt, column)) : std::string();
}

void bind_text(sqlite3_stmt* stmt, int index, const std::string& text) {
    sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Runs one write; true when it changed a row.
bool changed_one(const ConnectionPtr& db, const StatementPtr& stmt) {
    return stmt && sqlite3_step(stmt.get()) == SQLITE_DONE && sqlite3_changes(db.get()) > 0;
}

} // namespace

struct RowWrite {
    const char* sql;
    std::vector<std::variant<std::int64_t, std::string>> values;
};

enum class Landing { LANDED, HELD, BROKEN };

// Runs the writes of the running downloads in order, each until it lands.
class RowWriter {
public:
    explicit RowWriter(std::filesystem::path database) : m_database(std::move(database)) {}
    RowWriter(const RowWriter&) = delete;
    RowWriter& operator=(const RowWriter&) = delete;
    ~RowWriter();

    void write(RowWrite write);

private:
    struct BusyWait {
        RowWriter* writer;
        Clock::time_point until;
    };
    static int on_busy(void* data, int);

    Landing attempt(const RowWrite& write, Clock::time_point until);
    // Waits until `until`; false once the program ends.
    bool pause(Clock::time_point until);
    void drain();

    const std::filesystem::path m_database;
    std::mutex m_mutex;
    std::deque<RowWrite> m_queue;
    bool m_draining = false;
    std::thread m_thread;

    std::mutex m_stop_mutex;
    std::condition_variable m_stop;
    bool m_stopping = false;
};

RowWriter::~RowWriter() {
    {
        std::lock_guard lock(m_stop_mutex);
        m_stopping = true;
    }
    m_stop.notify_all();
    std::thread thread;
    {
        std::lock_guard lock(m_mutex);
        thread = std::move(m_thread);
    }
    if (thread.joinable())
        thread.join();
    // One last try each, without waiting: the program's end must not wait for the page.
    for (const RowWrite& write : m_queue)
        attempt(write, Clock::now());
}

void RowWriter::write(RowWrite write) {
    std::lock_guard lock(m_mutex);
    // Nothing ahead of it: it may go at once, which keeps the row written
    // before the event that tells the page.
    if (m_queue.empty() && attempt(write, Clock::now() + FIRST_WAIT) != Landing::HELD)
        return;
    m_queue.push_back(std::move(write));
    if (m_draining)
        return;
    if (m_thread.joinable())
        m_thread.join(); // it ended its run; it takes the lock no more
    m_draining = true;
    m_thread = std::thread([this] { drain(); });
}

void RowWriter::drain() {
    for (;;) {
        const RowWrite* next = nullptr;
        {
            std::lock_guard lock(m_mutex);
            if (m_queue.empty()) {
                m_draining = false;
                return;
            }
            // Only this thread pops, and a deque keeps its elements in place on push_back.
            next = &m_queue.front();
        }
        // Some held locks skip the busy wait (a snapshot gone stale), so the whole statement is tried again.
        if (attempt(*next, Clock::time_point::max()) == Landing::HELD) {
            if (pause(Clock::now() + RETRY_PAUSE))
                continue;
            std::lock_guard lock(m_mutex);
            m_draining = false;
            return;
        }
        std::lock_guard lock(m_mutex);
        m_queue.pop_front();
    }
}

int RowWriter::on_busy(void* data, int) {
    auto* wait = static_cast<BusyWait*>(data);
    if (Clock::now() >= wait->until)
        return 0;
    return wait->writer->pause(std::min(wait->until, Clock::now() + RETRY_PAUSE)) ? 1 : 0;
}

bool RowWriter::pause(Clock::time_point until) {
    std::unique_lock lock(m_stop_mutex);
    if (m_stopping)
        return false;
    m_stop.wait_until(lock, until, [this] { return m_stopping; });
    return !m_stopping;
}

Landing RowWriter::attempt(const RowWrite& write, Clock::time_point until) {
    sqlite3* raw = nullptr;
    const int opened =
        sqlite3_open_v2(m_database.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
    ConnectionPtr db(raw);
    if (opened != SQLITE_OK)
        return Landing::BROKEN;
    BusyWait wait{this, until};
    sqlite3_busy_handler(db.get(), &RowWriter::on_busy, &wait);
    const auto held = [](int rc) { return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED; };

    sqlite3_stmt* statement = nullptr;
    const int prepared_rc = sqlite3_prepare_v2(db.get(), write.sql, -1, &statement, nullptr);
    StatementPtr stmt(statement);
    if (prepared_rc != SQLITE_OK)
        return held(prepared_rc) ? Landing::HELD : Landing::BROKEN;
    for (std::size_t i = 0; i < write.values.size(); ++i) {
        const int index = static_cast<int>(i) + 1;
        if (const auto* number = std::get_if<std::int64_t>(&write.values[i]))
            sqlite3_bind_int64(stmt.get(), index, *number);
        else
            bind_text(stmt.get(), index, std::get<std::string>(write.values[i]));
    }
    const int rc = sqlite3_step(stmt.get());
    if (rc == SQLITE_DONE)
        return Landing::LANDED;
    return held(rc) ? Landing::HELD : Landing::BROKEN;
}

DownloadRows::DownloadRows(std::filesystem::path database)
    : m_database(std::move(database)), m_writer(std::make_shared<RowWriter>(m_database)) {}

std::vector<std::string> DownloadRows::completed_file_paths() const {
    std::vector<std::string> paths;
    const ConnectionPtr db = open_database(m_database);
    const StatementPtr stmt = prepared(
        db.get(),
        "SELECT file_path FROM downloads WHERE status = 'completed' AND file_path IS NOT NULL AND file_path <> ''");
    while (stmt && sqlite3_step(stmt.get()) == SQLITE_ROW)
        paths.push_back(text_column(stmt.get(), 0));
    return paths;
}

void DownloadRows::record_target(const std::string& download_id, const std::string& path) const {
    if (!m_writer)
        return;
    m_writer->write({"UPDATE downloads SET file_path = ?1, status = 'downloading' WHERE download_id = ?2 "
                     "AND status IN ('pending', 'downloading', 'failed')",
                     {path, download_id}});
}

std::vector<DownloadRows::Running> DownloadRows::running() const {
    std::vector<Running> rows;
    const ConnectionPtr db = open_database(m_database);
    const StatementPtr stmt =
        prepared(db.get(), "SELECT id, file_path FROM downloads WHERE status IN ('pending', 'downloading')");
    while (stmt && sqlite3_step(stmt.get()) == SQLITE_ROW)
        rows.push_back(Running{sqlite3_column_int64(stmt.get(), 0), text_column(stmt.get(), 1)});
    return rows;
}

bool DownloadRows::mark_failed(std::int64_t id, const std::string& reason) const {
    const ConnectionPtr db = open_database(m_database);
    const StatementPtr stmt = prepared(db.get(), "UPDATE downloads SET status = 'failed', error_message = ?1, "
                                                 "updated_at = datetime('now') WHERE id = ?2");
    if (!stmt)
        return false;
    bind_text(stmt.get(), 1, reason);
    sqlite3_bind_int64(stmt.get(), 2, id);
    return changed_one(db, stmt);
}

bool DownloadRows::mark_whole(std::int64_t id, std::uint64_t size) const {
    const ConnectionPtr db = open_database(m_database);
    const StatementPtr stmt = prepared(db.get(), "UPDATE downloads SET status = 'completed', progress = 100, "
                                                 "downloaded_bytes = ?1, total_bytes = ?1, "
                                                 "updated_at = datetime('now') WHERE id = ?2 "
                                                 "AND status IN ('pending', 'downloading')");
    if (!stmt)
        return false;
    sqlite3_bind_int64(stmt.get(), 1, static_cast<std::int64_t>(size));
    sqlite3_bind_int64(stmt.get(), 2, id);
    return changed_one(db, stmt);
}

void DownloadRows::mark_completed(const std::string& download_id, const std::string& path,
                                  std::uint64_t downloaded, std::uint64_t total) const {
    if (!m_writer)
        return;
    m_writer->write({"UPDATE downloads SET status = 'completed', file_path = ?1, progress = 100, "
                     "downloaded_bytes = ?2, total_bytes = ?3, updated_at = datetime('now') "
                     "WHERE download_id = ?4 AND status IN ('pending', 'downloading', 'failed')",
                     {path, static_cast<std::int64_t>(downloaded), static_cast<std::int64_t>(total), download_id}});
}

void DownloadRows::mark_download_failed(const std::string& download_id, const std::string& reason) const {
    if (!m_writer)
        return;
    m_writer->write({"UPDATE downloads SET status = 'failed', error_message = ?1, updated_at = datetime('now') "
                     "WHERE download_id = ?2 AND status IN ('pending', 'downloading')",
                     {reason, download_id}});
}

} // namespace corvane::download
