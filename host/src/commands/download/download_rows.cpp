#include "commands/download/download_rows.hpp"

#include "shell/services/sql_error.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <variant>

#include <sqlite3.h>

namespace corvane::download {

namespace {

using shell::sql::ConnectionPtr;
using shell::sql::StatementPtr;
using Clock = std::chrono::steady_clock;

// A running download's write waits this long before it is handed to the
// writer's own thread, so the download goes on while the page holds the file.
constexpr auto FIRST_WAIT = std::chrono::milliseconds(1000);
// How often a held-back write tries the lock again.
constexpr auto RETRY_PAUSE = std::chrono::milliseconds(50);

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

// How often, in virtual machine steps, a bounded statement looks at the clock.
constexpr int STEPS_BETWEEN_LOOKS = 1000;
// How long a bounded wait for a lock sleeps before it tries again.
constexpr auto BUSY_PAUSE = std::chrono::milliseconds(10);

// A connection for what the host reads and marks at start, before the page
// runs: every statement and every wait for a lock ends once `limit` has
// passed, so nothing the page left in the file holds the page back for long.
class BoundedConnection {
public:
    BoundedConnection(const std::filesystem::path& file, std::chrono::milliseconds limit)
        : m_until(Clock::now() + limit) {
        if (file.empty())
            return;
        sqlite3* raw = nullptr;
        const int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
        m_db.reset(raw);
        if (rc != SQLITE_OK) {
            m_db.reset();
            return;
        }
        sqlite3_progress_handler(m_db.get(), STEPS_BETWEEN_LOOKS, &BoundedConnection::on_progress, this);
        sqlite3_busy_handler(m_db.get(), &BoundedConnection::on_busy, this);
    }
    BoundedConnection(const BoundedConnection&) = delete;
    BoundedConnection& operator=(const BoundedConnection&) = delete;

    sqlite3* get() const { return m_db.get(); }

    // Whether the file's `downloads` is a plain table: a view or a virtual
    // table of that name is nothing the host made, and may never end.
    bool has_downloads_table() const {
        const StatementPtr stmt =
            prepared(m_db.get(), "SELECT 1 FROM main.sqlite_master WHERE type = 'table' AND name = 'downloads' "
                                 "COLLATE NOCASE AND sql NOT LIKE 'CREATE VIRTUAL%'");
        return stmt && sqlite3_step(stmt.get()) == SQLITE_ROW;
    }

    bool exec(const char* sql) const {
        return m_db && sqlite3_exec(m_db.get(), sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    }

private:
    static int on_progress(void* self) { return Clock::now() >= static_cast<BoundedConnection*>(self)->m_until; }
    static int on_busy(void* self, int) {
        const auto left = static_cast<BoundedConnection*>(self)->m_until - Clock::now();
        if (left <= Clock::duration::zero())
            return 0;
        std::this_thread::sleep_for(std::min<Clock::duration>(left, BUSY_PAUSE));
        return 1;
    }

    const Clock::time_point m_until;
    ConnectionPtr m_db;
};

// Rolls back what it began unless it was committed.
class Transaction {
public:
    explicit Transaction(const BoundedConnection& db) : m_db(db), m_open(db.exec("BEGIN IMMEDIATE")) {}
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction() {
        if (m_open)
            sqlite3_exec(m_db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    }

    bool began() const { return m_open; }
    bool commit() {
        m_open = !m_db.exec("COMMIT");
        return !m_open;
    }

private:
    const BoundedConnection& m_db;
    bool m_open;
};

} // namespace

// A value bound to a write; monostate stands for NULL.
using RowValue = std::variant<std::monostate, std::int64_t, std::string>;

struct RowWrite {
    const char* sql;
    std::vector<RowValue> values;
};

enum class Landing { LANDED, HELD, BROKEN };

// Runs the writes of the running downloads in order, each until it lands.
class RowWriter {
public:
    explicit RowWriter(std::filesystem::path database) : m_database(std::move(database)) {}
    RowWriter(const RowWriter&) = delete;
    RowWriter& operator=(const RowWriter&) = delete;
    ~RowWriter() { finish(Clock::now()); }

    void write(RowWrite write);
    // Stops the retries and gives each waiting write until `until`.
    void finish(Clock::time_point until);

private:
    struct BusyWait {
        RowWriter* writer;
        Clock::time_point until;
        // The program's end: it waits out its bound whatever the stop says.
        bool last = false;
    };
    static int on_busy(void* data, int);

    Landing attempt(const RowWrite& write, Clock::time_point until, bool last = false);
    // Tries the write again until it lands or `until` passes.
    void land_last(const RowWrite& write, Clock::time_point until);
    // Waits until `until`; false once the program ends.
    bool pause(Clock::time_point until);
    void drain();

    const std::filesystem::path m_database;
    std::mutex m_mutex;
    std::deque<RowWrite> m_queue;
    bool m_draining = false;
    // Set by finish: no thread retries any more, and once the waiting writes
    // are done, each new one is tried where it is asked for.
    bool m_finished = false;
    bool m_flushed = false;
    Clock::duration m_last_wait{};
    std::thread m_thread;

    std::mutex m_stop_mutex;
    std::condition_variable m_stop;
    bool m_stopping = false;
};

void RowWriter::finish(Clock::time_point until) {
    {
        std::lock_guard lock(m_stop_mutex);
        m_stopping = true;
    }
    m_stop.notify_all();
    // A write in its first wait lets the lock go once it sees the stop.
    std::unique_lock lock(m_mutex);
    if (m_finished)
        return;
    m_finished = true;
    m_last_wait = std::max<Clock::duration>(until - Clock::now(), Clock::duration::zero());
    std::thread thread = std::move(m_thread);
    lock.unlock();
    if (thread.joinable())
        thread.join();
    lock.lock();
    // Writes asked for during the join joined the queue, in their order.
    for (const RowWrite& write : m_queue)
        land_last(write, until);
    m_queue.clear();
    m_flushed = true;
}

void RowWriter::land_last(const RowWrite& write, Clock::time_point until) {
    // As in the drain, a stale snapshot skips the busy wait.
    while (attempt(write, until, true) == Landing::HELD && Clock::now() < until)
        std::this_thread::sleep_for(std::min<Clock::duration>(until - Clock::now(), RETRY_PAUSE));
}

void RowWriter::write(RowWrite write) {
    std::lock_guard lock(m_mutex);
    if (m_flushed) {
        land_last(write, Clock::now() + m_last_wait);
        return;
    }
    if (m_finished) {
        m_queue.push_back(std::move(write));
        return;
    }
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
    const auto now = Clock::now();
    if (now >= wait->until)
        return 0;
    if (wait->last) {
        std::this_thread::sleep_for(std::min<Clock::duration>(wait->until - now, RETRY_PAUSE));
        return 1;
    }
    return wait->writer->pause(std::min(wait->until, Clock::now() + RETRY_PAUSE)) ? 1 : 0;
}

bool RowWriter::pause(Clock::time_point until) {
    std::unique_lock lock(m_stop_mutex);
    if (m_stopping)
        return false;
    m_stop.wait_until(lock, until, [this] { return m_stopping; });
    return !m_stopping;
}

Landing RowWriter::attempt(const RowWrite& write, Clock::time_point until, bool last) {
    sqlite3* raw = nullptr;
    const int opened =
        sqlite3_open_v2(m_database.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
    ConnectionPtr db(raw);
    if (opened != SQLITE_OK)
        return Landing::BROKEN;
    BusyWait wait{this, until, last};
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
        else if (const auto* text = std::get_if<std::string>(&write.values[i]))
            bind_text(stmt.get(), index, *text);
        else
            sqlite3_bind_null(stmt.get(), index);
    }
    const int rc = sqlite3_step(stmt.get());
    if (rc == SQLITE_DONE)
        return Landing::LANDED;
    return held(rc) ? Landing::HELD : Landing::BROKEN;
}

DownloadRows::DownloadRows(std::filesystem::path database)
    : m_database(std::move(database)), m_writer(std::make_shared<RowWriter>(m_database)) {}

std::vector<std::string> DownloadRows::completed_file_paths(std::chrono::milliseconds limit) const {
    std::vector<std::string> paths;
    const BoundedConnection db(m_database, limit);
    if (!db.has_downloads_table())
        return paths;
    const StatementPtr stmt = prepared(
        db.get(),
        "SELECT file_path FROM downloads WHERE status = 'completed' AND file_path IS NOT NULL AND file_path <> ''");
    int rc = SQLITE_DONE;
    while (stmt && (rc = sqlite3_step(stmt.get())) == SQLITE_ROW)
        paths.push_back(text_column(stmt.get(), 0));
    // Cut short: none rather than some.
    if (rc != SQLITE_DONE)
        paths.clear();
    return paths;
}

void DownloadRows::finish_writes(std::chrono::milliseconds limit) const {
    if (m_writer)
        m_writer->finish(Clock::now() + limit);
}

void DownloadRows::record_target(const std::string& download_id, const std::string& path) const {
    if (!m_writer)
        return;
    m_writer->write({"UPDATE downloads SET file_path = ?1, status = 'downloading' WHERE download_id = ?2 "
                     "AND status IN ('pending', 'downloading', 'failed')",
                     {path, download_id}});
}

std::size_t DownloadRows::settle_running(const std::function<Verdict(const Running&)>& judge,
                                         const std::string& reason, std::chrono::milliseconds limit) const {
    const BoundedConnection db(m_database, limit);
    if (!db.has_downloads_table())
        return 0;
    // The write lock is held from the look to the marks: no write of a page
    // or a download comes between, and the file is synced once.
    Transaction transaction(db);
    if (!transaction.began())
        return 0;
    std::string live = "[";
    std::vector<std::pair<std::int64_t, std::uint64_t>> whole;
    {
        const StatementPtr stmt =
            prepared(db.get(), "SELECT id, file_path FROM downloads WHERE status IN ('pending', 'downloading')");
        if (!stmt)
            return 0;
        int rc;
        while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
            const Running row{sqlite3_column_int64(stmt.get(), 0), text_column(stmt.get(), 1)};
            const Verdict verdict = judge(row);
            if (verdict.kind == Verdict::LIVE)
                live.append(live.size() > 1 ? "," : "").append(std::to_string(row.id));
            else if (verdict.kind == Verdict::WHOLE)
                whole.emplace_back(row.id, verdict.size);
        }
        if (rc != SQLITE_DONE)
            return 0;
    }
    live.append("]");
    const StatementPtr completed = prepared(db.get(), "UPDATE downloads SET status = 'completed', progress = 100, "
                                                      "downloaded_bytes = ?1, total_bytes = ?1, "
                                                      "updated_at = datetime('now') WHERE id = ?2");
    for (const auto& [id, size] : whole) {
        if (!completed)
            return 0;
        sqlite3_bind_int64(completed.get(), 1, static_cast<std::int64_t>(size));
        sqlite3_bind_int64(completed.get(), 2, id);
        if (sqlite3_step(completed.get()) != SQLITE_DONE)
            return 0;
        sqlite3_reset(completed.get());
    }
    const StatementPtr failed =
        prepared(db.get(), "UPDATE downloads SET status = 'failed', error_message = ?1, updated_at = datetime('now') "
                           "WHERE status IN ('pending', 'downloading') AND id NOT IN (SELECT value FROM json_each(?2))");
    if (!failed)
        return 0;
    bind_text(failed.get(), 1, reason);
    bind_text(failed.get(), 2, live);
    if (sqlite3_step(failed.get()) != SQLITE_DONE)
        return 0;
    const auto marked = static_cast<std::size_t>(sqlite3_changes(db.get()));
    return transaction.commit() ? marked : 0;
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

void DownloadRows::mark_download_failed(const std::string& download_id, const std::string& reason,
                                        std::uint64_t downloaded, std::optional<std::uint64_t> total) const {
    if (!m_writer)
        return;
    // A page that heard the failure first wrote the row without the bytes.
    m_writer->write({"UPDATE downloads SET status = 'failed', error_message = ?1, downloaded_bytes = ?3, "
                     "total_bytes = coalesce(?4, total_bytes), updated_at = datetime('now') "
                     "WHERE download_id = ?2 AND status IN ('pending', 'downloading', 'failed')",
                     {reason, download_id, static_cast<std::int64_t>(downloaded),
                      total ? RowValue(static_cast<std::int64_t>(*total)) : RowValue(std::monostate{})}});
}

} // namespace corvane::download
