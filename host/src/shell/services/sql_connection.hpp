// One database connection on a thread of its own, and the statements it runs.
#pragma once

#include "core/json.hpp"
#include "shell/services/migration.hpp"
#include "shell/services/sql_error.hpp"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include <sqlite3.h>

namespace corvane::shell::sql {

// Opens (creating when missing, 0600) and migrates one database file, with
// the settings and authorizer every page connection runs under. Throws
// StartupError with the text start-up stops with.
ConnectionPtr open_connection(const std::filesystem::path& file, const std::vector<Migration>& migrations);
// The same connection for a file open_connection has migrated already.
ConnectionPtr reopen_connection(const std::filesystem::path& file);

struct StatementOutcome {
    std::int64_t rows_affected = 0;
    std::int64_t last_insert_id = 0;
    // The rows as the JSON text of an array (collected rows only).
    std::string rows = "[]";
};

// The name of the placeholder a call's body is bound to, in every statement
// of its text that names it.
inline constexpr const char* BODY_PARAMETER = "$body";

// Receives a select's rows as JSON lines, a piece of whole lines at a time.
using LinesSink = std::function<void(std::string_view lines)>;

struct RunOptions {
    // Bound as text to BODY_PARAMETER; the bytes must outlive the call.
    std::optional<std::string_view> body;
    // When set, selected rows go here and the outcome's rows stay "[]".
    const LinesSink* lines = nullptr;
    // Every statement must be a read that returns rows: such a run may be
    // interrupted, and an interrupted write would roll back what it joined.
    bool reads_only = false;
};

// What a statement run once per element of a JSON list did.
struct ElementsOutcome {
    // "array", "object", …, or "invalid" for a text that is not JSON.
    std::string shape;
    // Elements of the list, objects or not.
    std::size_t elements = 0;
    std::int64_t rows_affected = 0;
    std::int64_t last_insert_id = 0;
};

// The page's statements on one connection. A text holding one statement keeps
// its prepared form for the next call with the same text: an import sends the
// same insert hundreds of times, and preparing it costs as much as running it.
class Statements {
public:
    static constexpr std::size_t CAPACITY = 32;
    // Longer texts are prepared each time rather than kept as keys.
    static constexpr std::size_t LONGEST_KEPT = 64 * 1024;

    explicit Statements(sqlite3* db, std::size_t capacity = CAPACITY);

    // Runs every statement of the text in order. Values are taken by the
    // placeholders in order; a single statement must get exactly as many
    // values as it has placeholders, so no placeholder is silently bound to
    // NULL. Collected rows may take up to `answer_limit` bytes of JSON text.
    // Throws DatabaseError or ServiceError with the page's text.
    // BODY_PARAMETER takes no value of `values`: it is bound to the options'
    // body, and naming it without a body fails.
    StatementOutcome run(const std::string& sql, const Json& values, bool collect_rows, std::uint64_t answer_limit,
                         const RunOptions& options = {});

    // Runs the one statement of `sql` once for each object of the JSON array
    // `list`, in one transaction (the open one, else its own): each `$name`
    // placeholder takes the object's member of that name (absent or null:
    // NULL; true/false: 1/0; an object or array: its JSON text), the other
    // placeholders take `values` in order; other elements are passed over.
    // A text that is not JSON, or JSON that is not an array, runs nothing. A
    // failing statement throws and rolls the transaction back, an open one
    // with what it held before.
    ElementsOutcome run_each(const std::string& sql, const Json& values, std::string_view list);

    // Rolls back the transaction the statements left open, if any: its page
    // is gone, and until it ends every other connection to the file waits.
    void roll_back_open();

    // Whether every statement of the text only reads rows (a text that does
    // not prepare is not). Nothing runs.
    bool only_reads(const std::string& sql);

    // Runs on `db` from now on; the kept statements of the one before are
    // finalised. Null when no connection could be opened: every run then
    // fails with `why`.
    void use(sqlite3* db, std::string why = {});

    std::size_t kept() const { return m_kept.size(); }

    // Whether a run with `reads_only` is under way: only such a run may be
    // interrupted without touching a write. Safe from any thread.
    bool reading() const { return m_reading.load(); }

private:
    struct Kept {
        StatementPtr statement;
        std::uint64_t last_use = 0;
    };

    void keep(const std::string& sql, StatementPtr statement);

    // Throws when there is no connection to run on.
    void check_open() const;

    sqlite3* m_db;
    std::string m_unavailable;
    std::size_t m_capacity;
    std::uint64_t m_uses = 0;
    std::unordered_map<std::string, Kept> m_kept;
    std::atomic<bool> m_reading{false};
};

// A connection whose jobs run one after another, in the order posted, on its
// own thread. A job posted with a tag may be abandoned by that tag.
class Connection {
public:
    using Job = std::function<void(Statements&)>;

    enum class Abandoned {
        none,    // no job of that tag is queued or running
        queued,  // taken out of the queue; its `dropped` was called
        running, // its statement was interrupted
    };

    // Opens the file again for a page that starts after another went.
    using Opener = std::function<ConnectionPtr()>;

    explicit Connection(ConnectionPtr connection, Opener reopen = {});
    // Runs the queued jobs to the end, then closes the connection.
    ~Connection();

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Jobs must not throw. A job's `owner` (its page's tag, see
    // abandon_all_and_queue) lets its reads be interrupted when that page goes.
    void post(Job job, std::string owner = {});
    // A job that may be abandoned. Its statements must be reads (see
    // RunOptions::reads_only): the interrupt hits whatever runs. `dropped`
    // answers it when it is abandoned before it starts. False, and nothing
    // queued, when a job of that tag is queued or running already. The tag
    // is its owner too.
    bool post(Job job, std::string tag, std::function<void()> dropped);
    // Abandons the job of that tag: a queued one never runs, a running one has
    // its statement interrupted (it fails with SQLITE_INTERRUPT). A finished,
    // unknown or empty tag touches nothing.
    Abandoned abandon(const std::string& tag);
    // Abandons every job whose tag begins with `prefix` (a gone page's
    // selects) and posts `last` behind the jobs queued so far, in one step:
    // what was sent before runs first, nothing sent later runs before it.
    // The running job, when its owner begins with `prefix`, is interrupted
    // while it runs only reads (Statements::reading): a read of a page that
    // has gone stops at once, a write runs to its end.
    void abandon_all_and_post(std::string_view prefix, Job last);
    // The same for a page that has gone, whose last job rolls back what it
    // left open and then, when anything ran since the connection opened,
    // closes it and opens the file afresh: temporary tables and triggers,
    // attached databases, pragmas and a held lock of the old page are gone,
    // and the next page starts as after a fresh start.
    void abandon_all_and_renew(std::string_view prefix);

private:
    struct Entry {
        Job job;
        std::string tag;
        std::function<void()> dropped;
        bool renew = false;
        std::string owner;
    };

    void abandon_all_and_queue(std::string_view prefix, Entry last);
    void work();
    // On the connection's thread, between two jobs.
    void renew();
    void open_again();
    static int progress(void* self);

    ConnectionPtr m_connection;
    Opener m_reopen;
    // Whether a job ran since the connection opened (the connection's thread only).
    bool m_ran = false;
    Statements m_statements; // finalised before the connection closes
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Entry> m_jobs;
    // The tag of the job running now, "" for none or an untagged one.
    std::string m_running;
    // The owner of the job running now, "" for none.
    std::string m_running_owner;
    // Set when the running job's owner has gone: its reads are interrupted.
    std::atomic<bool> m_owner_gone{false};
    // Set when the running job is abandoned: SQLite forgets an interrupt that
    // arrives while no statement is stepping, the progress handler does not.
    std::atomic<bool> m_abandoning{false};
    bool m_stopping = false;
    std::thread m_thread; // last: started once the rest exists
};

} // namespace corvane::shell::sql
