#include "shell/services/sql_connection.hpp"

#include "core/handle.hpp"
#include "core/json_elements.hpp"
#include "shell/services/sql_migrations.hpp"
#include "shell/services/sql_values.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::shell::sql {

namespace {

constexpr int BUSY_TIMEOUT_MS = 5000;

// The database holds account passwords: it is created 0600, and SQLite gives
// its -wal and -shm files the mode of the database file. Returns whether this
// call created the file.
bool create_private_file(const std::filesystem::path& file) {
    const FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    return static_cast<bool>(fd);
}

std::string os_error(const std::string& path, int error) {
    return path + ": " + std::strerror(error) + " (os error " + std::to_string(error) + ")";
}

// SQLite opens a file it may not write (its mode, an immutable flag, a
// read-only medium) read-only without a word, and every save would then fail:
// such a file, or a companion of it, stops the start instead. Asked as
// SQLite asks, by opening it for writing, so it holds for root too.
void check_writable(const std::filesystem::path& file) {
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const auto path = file.string() + suffix;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue; // missing, or a folder: SQLite's open says what is wrong
        const FileDescriptor writing(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
        if (writing)
            continue;
        const int error = errno;
        if (error != EACCES && error != EPERM && error != EROFS && error != ETXTBSY)
            continue;
        const FileDescriptor reading(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (!reading) {
            const int read_error = errno;
            throw StartupError("the database file cannot be read: " + os_error(path, read_error),
                               StartupCause::unreadable, file);
        }
        throw StartupError("the database file cannot be written: " + os_error(path, error), StartupCause::unwritable,
                           file);
    }
}

// A file left readable by others (an older build, a copy by hand) is made
// private again, with the companions SQLite reuses.
void tighten_mode(const std::filesystem::path& file) {
    for (const char* suffix : {"", "-wal", "-shm"}) {
        auto path = file.string() + suffix;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0)
            ::chmod(path.c_str(), st.st_mode & 0700);
    }
}

constexpr const char* MIGRATIONS_KEPT = "schema_migrations is the program's own record of its database and may not "
                                        "be changed";
// The host reads this table itself at start and while downloads run.
constexpr const char* DOWNLOADS_TABLE = "downloads";
constexpr const char* DOWNLOADS_KEPT = "downloads is a table the program itself reads and may not be renamed, "
                                       "dropped, altered or shadowed";
constexpr const char* TEMPORARY_TRIGGERS_ONLY = "only temporary triggers may be made (CREATE TEMP TRIGGER)";

// Every refusal names its reason, or none, so no earlier one is reported.
int refused(bool refuse, const char* why = nullptr) {
    if (!refuse)
        return SQLITE_OK;
    note_refusal(why);
    return SQLITE_DENY;
}

// The page's statements come from the UI, which shows provider data; an
// injected script must not use them to write files elsewhere (ATTACH or
// VACUUM INTO a path). A nameless temporary database, as plain VACUUM uses,
// stays allowed; a name given as an expression (null here) is unknown.
// Nor may they reach SQLite's internals: fts3_tokenizer hands out and takes
// function pointers, and the folder pragmas name places on disk.
//
// Nor may they change the migrations' own table: a start that finds it
// changed stops, every time. The migrations run before this check is set.
// A trigger kept in the file would also run in the host's own connections,
// which have no such check, and its body is not looked at when it is made:
// the page may only make temporary ones, which run on its connection alone.
// Nor may it take away or stand in for the downloads table the host reads: a
// view of that name may never end, and the host reads it before the page.
int refuse_other_files(void*, int action, const char* first, const char* second, const char* database, const char*) {
    if (action == SQLITE_ATTACH && (!first || (*first && std::strcmp(first, ":memory:") != 0)))
        return refused(true);
    if (action == SQLITE_FUNCTION && second && sqlite3_stricmp(second, "fts3_tokenizer") == 0)
        return refused(true);
    if (action == SQLITE_PRAGMA && first &&
        (sqlite3_stricmp(first, "temp_store_directory") == 0 || sqlite3_stricmp(first, "data_store_directory") == 0))
        return refused(true);
    const auto is_migrations = [](const char* table) { return table && sqlite3_stricmp(table, MIGRATIONS_TABLE) == 0; };
    // Only objects of the schemas looked in before the file's own one stand in
    // for it; VACUUM makes its copy in a database of its own.
    const auto is_downloads = [](const char* name, const char* schema) {
        return name && sqlite3_stricmp(name, DOWNLOADS_TABLE) == 0 &&
               (!schema || sqlite3_stricmp(schema, "main") == 0 || sqlite3_stricmp(schema, "temp") == 0);
    };
    // VACUUM copies the table into its own temporary database.
    const auto in_file = [](const char* name) { return !name || sqlite3_stricmp(name, "main") == 0; };
    switch (action) {
    case SQLITE_DROP_TABLE:
        if (is_downloads(first, database))
            return refused(true, DOWNLOADS_KEPT);
        [[fallthrough]];
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
        return refused(is_migrations(first) && in_file(database), MIGRATIONS_KEPT);
    case SQLITE_ALTER_TABLE:
        if (is_downloads(second, first))
            return refused(true, DOWNLOADS_KEPT);
        return refused(is_migrations(second) && in_file(first), MIGRATIONS_KEPT);
    // Another object of that name would be read in its place.
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_TEMP_TABLE:
    case SQLITE_CREATE_VIEW:
    case SQLITE_CREATE_TEMP_VIEW:
    case SQLITE_CREATE_VTABLE:
        return refused(is_downloads(first, database), DOWNLOADS_KEPT);
    case SQLITE_CREATE_INDEX:
    case SQLITE_DROP_INDEX:
        return refused(is_migrations(second) && in_file(database), MIGRATIONS_KEPT);
    case SQLITE_CREATE_TEMP_TRIGGER:
    case SQLITE_DROP_TRIGGER:
    case SQLITE_DROP_TEMP_TRIGGER:
        return refused(is_migrations(second), MIGRATIONS_KEPT);
    case SQLITE_CREATE_TRIGGER:
        return refused(true, TEMPORARY_TRIGGERS_ONLY);
    default:
        return SQLITE_OK;
    }
}

// SQLite's own settings for a connection that runs statements it did not
// write: no schema corruption, no extension loading, no tokenizer pointers,
// and functions in the schema only when they are harmless.
void harden(sqlite3* db) {
    const std::pair<int, int> settings[] = {
        {SQLITE_DBCONFIG_DEFENSIVE, 1},
        {SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0},
        {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
        {SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0},
    };
    for (const auto& [option, value] : settings) {
        int applied = -1;
        if (sqlite3_db_config(db, option, value, &applied) != SQLITE_OK || applied != value)
            throw StartupError("cannot restrict the database connection (option " + std::to_string(option) + ")");
    }
}

constexpr const char* NOT_A_READ = "a select that may be abandoned must only read rows";

constexpr const char* NO_BODY = "the statement reads $body but the call names no body";

// Rows answered as lines leave in pieces of about this size.
constexpr std::size_t LINES_PIECE = std::size_t{1} << 20;

std::string values_mismatch(std::size_t wanted, std::size_t given) {
    return "the statement expects " + std::to_string(wanted) + " values but " + std::to_string(given) + " were given";
}

} // namespace

namespace {

// The connection with the program's own settings, before the migrations.
ConnectionPtr open_with_settings(const std::filesystem::path& file) {
    const bool created = create_private_file(file);
    // Before anything changes the file: a refused one is left as it was.
    check_writable(file);
    tighten_mode(file);
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    ConnectionPtr db(raw);
    if (!db)
        throw startup_error(database_error(rc), startup_cause(rc, StartupCause::other), file, 0);
    sqlite3_extended_result_codes(db.get(), 1);
    if (rc != SQLITE_OK) {
        const int code = sqlite3_extended_errcode(db.get());
        throw startup_error(database_error(db.get()), startup_cause(code, StartupCause::other), file,
                            sqlite3_system_errno(db.get()));
    }
    // What the check above cannot see (a lock or a medium SQLite judges
    // otherwise) still must not start a program that cannot save.
    if (sqlite3_db_readonly(db.get(), "main") == 1)
        throw StartupError(database_error(SQLITE_READONLY), StartupCause::unwritable, file);
    sqlite3_busy_timeout(db.get(), BUSY_TIMEOUT_MS);
    harden(db.get());
    try {
        // Only a file this call created gets a journal mode; an existing one
        // keeps the mode it was made with.
        if (created)
            exec(db.get(), "PRAGMA journal_mode = WAL");
        exec(db.get(), "PRAGMA foreign_keys = ON");
        // Statement journals and temporary tables in memory: an import runs one insert per entry
        // inside a transaction, and each would otherwise write its journal pages to a file.
        exec(db.get(), "PRAGMA temp_store = MEMORY");
        // Reads the header, so a file that is not a database fails here as an
        // open error rather than later as a migration one.
        exec(db.get(), "SELECT count(*) FROM sqlite_master");
    } catch (const DatabaseError& e) {
        throw startup_error(e.what(), startup_cause(e.code(), StartupCause::other), file,
                            sqlite3_system_errno(db.get()));
    }
    return db;
}

// The companions SQLite may make beside the database file.
constexpr const char* COMPANIONS[] = {"-wal", "-shm", "-journal"};
// SQLite's shared memory grows in regions of this size; a start that failed
// leaves at most its first.
constexpr off_t FIRST_SHM_REGION = 32768;

std::optional<off_t> size_of(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return st.st_size;
}

// What stood at the file's place before a start, so a start that fails (a
// full disk) takes away what it made itself and nothing else: the file while
// it holds nothing, its journals while empty, its first shared memory.
class MadeByThisStart {
public:
    explicit MadeByThisStart(const std::filesystem::path& file) : m_file(file.string()) {
        m_existed[0] = size_of(m_file).has_value();
        for (std::size_t i = 0; i < std::size(COMPANIONS); ++i)
            m_existed[i + 1] = size_of(m_file + COMPANIONS[i]).has_value();
    }

    void remove() const {
        bool kept_journal = false;
        for (std::size_t i = 0; i < std::size(COMPANIONS); ++i) {
            const auto path = m_file + COMPANIONS[i];
            const auto size = size_of(path);
            if (!size)
                continue;
            const bool shm = std::strcmp(COMPANIONS[i], "-shm") == 0;
            if (!m_existed[i + 1] && (shm ? *size <= FIRST_SHM_REGION : *size == 0))
                ::unlink(path.c_str());
            else if (!shm)
                kept_journal = true;
        }
        // A journal that holds something is the file's too.
        if (!m_existed[0] && !kept_journal && size_of(m_file) == off_t{0})
            ::unlink(m_file.c_str());
    }

private:
    std::string m_file;
    bool m_existed[1 + std::size(COMPANIONS)] = {};
};

} // namespace

ConnectionPtr open_connection(const std::filesystem::path& file, const std::vector<Migration>& migrations) {
    const MadeByThisStart before(file);
    try {
        auto db = open_with_settings(file);
        try {
            migrate(db.get(), migrations);
        } catch (const StartupError& e) {
            throw startup_error(e.what(), e.cause(), file, sqlite3_system_errno(db.get()));
        }
        sqlite3_set_authorizer(db.get(), refuse_other_files, nullptr);
        return db;
    } catch (const StartupError&) {
        // The connection is closed by now, so SQLite has put away what it would.
        before.remove();
        throw;
    }
}

ConnectionPtr reopen_connection(const std::filesystem::path& file) {
    auto db = open_with_settings(file);
    sqlite3_set_authorizer(db.get(), refuse_other_files, nullptr);
    return db;
}

namespace {

// Leaves a statement ready for its next use: no read left open, no values
// pointing into a call that has ended.
class ResetOnExit {
public:
    explicit ResetOnExit(sqlite3_stmt* statement) : m_statement(statement) {}
    ~ResetOnExit() {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }
    ResetOnExit(const ResetOnExit&) = delete;
    ResetOnExit& operator=(const ResetOnExit&) = delete;

private:
    sqlite3_stmt* m_statement;
};

bool nothing_left(const char* tail, const char* end) {
    return std::string_view(tail, static_cast<std::size_t>(end - tail)).find_first_not_of(" \t\r\n;") ==
           std::string_view::npos;
}

// Binds, steps to the end and adds what the statement did to the outcome.
void step_statement(sqlite3* db, sqlite3_stmt* stmt, const Json& values, std::size_t first_value, RowsText* rows,
                    const RunOptions& options, StatementOutcome& outcome) {
    ResetOnExit reset(stmt);
    const int count = sqlite3_bind_parameter_count(stmt);
    const int body_index = sqlite3_bind_parameter_index(stmt, BODY_PARAMETER);
    std::size_t next = first_value;
    for (int i = 1; i <= count; ++i) {
        if (i != body_index) {
            bind_value(db, stmt, i, values[next++]);
            continue;
        }
        const auto body = options.body.value_or(std::string_view());
        // An empty body is an empty text, never NULL.
        if (sqlite3_bind_text64(stmt, i, body.empty() ? "" : body.data(), body.size(), SQLITE_STATIC, SQLITE_UTF8) !=
            SQLITE_OK)
            throw DatabaseError(database_error(db));
    }

    const auto total_before = sqlite3_total_changes64(db);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        // Columns are read after stepping: a kept statement is prepared again
        // by its first step when the schema changed, and `SELECT *` may then
        // have more columns.
        if (!rows)
            continue;
        rows->add_row(stmt);
        if (options.lines && rows->pending() >= LINES_PIECE)
            (*options.lines)(rows->take_lines());
    }
    if (rc == SQLITE_INTERRUPT)
        throw Interrupted(database_error(db));
    if (rc != SQLITE_DONE)
        throw DatabaseError(database_error(db));
    // sqlite3_changes() keeps the count of the last DML statement, so
    // only add it when this statement changed rows.
    if (sqlite3_total_changes64(db) != total_before)
        outcome.rows_affected += sqlite3_changes64(db);
}

} // namespace

Statements::Statements(sqlite3* db, std::size_t capacity) : m_db(db), m_capacity(capacity) {}

void Statements::check_open() const {
    if (!m_db)
        throw DatabaseError(m_unavailable);
}

void Statements::use(sqlite3* db, std::string why) {
    m_kept.clear();
    m_db = db;
    m_unavailable = std::move(why);
}

bool Statements::only_reads(const std::string& sql) {
    if (!m_db)
        return false;
    const auto is_read = [](sqlite3_stmt* stmt) {
        return sqlite3_stmt_readonly(stmt) && sqlite3_column_count(stmt) > 0;
    };
    if (auto kept = m_kept.find(sql); kept != m_kept.end())
        return is_read(kept->second.statement.get());
    const char* tail = sql.c_str();
    const char* const end = tail + sql.size();
    bool any = false;
    while (tail < end) {
        sqlite3_stmt* raw = nullptr;
        const char* next = nullptr;
        const int rc = sqlite3_prepare_v2(m_db, tail, static_cast<int>(end - tail), &raw, &next);
        StatementPtr stmt(raw);
        if (rc != SQLITE_OK)
            return false;
        tail = next;
        if (!stmt)
            continue;
        if (!is_read(stmt.get()))
            return false;
        any = true;
    }
    return any;
}

StatementOutcome Statements::run(const std::string& sql, const Json& values, bool collect_rows,
                                 std::uint64_t answer_limit, const RunOptions& options) {
    check_open();
    // Every statement is checked to be a read before it steps, so an
    // interrupt while this is set can only reach a read.
    struct Reading {
        std::atomic<bool>& flag;
        bool set;
        Reading(std::atomic<bool>& f, bool s) : flag(f), set(s) {
            if (set)
                flag = true;
        }
        ~Reading() {
            if (set)
                flag = false;
        }
        Reading(const Reading&) = delete;
        Reading& operator=(const Reading&) = delete;
    } reading(m_reading, options.reads_only);
    StatementOutcome outcome;
    RowsText rows(answer_limit, options.lines ? RowsText::Layout::lines : RowsText::Layout::array);
    const char* tail = sql.c_str();
    const char* const end = tail + sql.size();
    std::size_t used = 0;
    bool first = true;
    while (tail < end) {
        auto kept = first && sql.size() <= LONGEST_KEPT ? m_kept.find(sql) : m_kept.end();
        StatementPtr fresh;
        sqlite3_stmt* stmt = nullptr;
        bool only = true;
        if (kept != m_kept.end()) {
            kept->second.last_use = ++m_uses;
            stmt = kept->second.statement.get();
            tail = end;
        } else {
            sqlite3_stmt* raw = nullptr;
            const char* next = nullptr;
            const int rc = sqlite3_prepare_v2(m_db, tail, static_cast<int>(end - tail), &raw, &next);
            // An abandon that lands before the first step stops the prepare instead.
            if (rc == SQLITE_INTERRUPT)
                throw Interrupted(database_error(m_db));
            if (rc != SQLITE_OK)
                throw DatabaseError(database_error(m_db));
            fresh.reset(raw);
            tail = next;
            if (!fresh) // only whitespace or a comment was left
                continue;
            stmt = fresh.get();
            only = first && nothing_left(tail, end);
        }
        first = false;
        if (options.reads_only && (!sqlite3_stmt_readonly(stmt) || sqlite3_column_count(stmt) == 0))
            throw ServiceError(NOT_A_READ);

        const bool reads_body = sqlite3_bind_parameter_index(stmt, BODY_PARAMETER) > 0;
        if (reads_body && !options.body)
            throw ServiceError(NO_BODY);
        const auto wanted = static_cast<std::size_t>(sqlite3_bind_parameter_count(stmt) - (reads_body ? 1 : 0));
        if (used + wanted > values.size() || (only && wanted != values.size()))
            throw ServiceError(values_mismatch(wanted, values.size() - used));
        try {
            step_statement(m_db, stmt, values, used, collect_rows ? &rows : nullptr, options, outcome);
        } catch (...) {
            // Whatever failed (a schema that changed under it included), the
            // next call prepares the text again and reports as a first one would.
            if (kept != m_kept.end())
                m_kept.erase(kept);
            throw;
        }
        used += wanted;
        if (fresh && only && sql.size() <= LONGEST_KEPT)
            keep(sql, std::move(fresh));
    }
    outcome.last_insert_id = sqlite3_last_insert_rowid(m_db);
    if (collect_rows && options.lines) {
        if (rows.pending())
            (*options.lines)(rows.take());
    } else if (collect_rows) {
        outcome.rows = rows.take();
    }
    return outcome;
}

namespace {

constexpr const char* NOT_ONE_STATEMENT = "a statement run for each element must be one statement";

// Checks a list without reading any member.
class SkipAll : public json_elements::Visitor {
public:
    bool wants(std::string_view) override { return false; }
    void begin_object() override {}
    void member(std::string_view, const json_elements::Value&) override {}
    void end_object() override {}
};

// Binds each wanted member to its placeholder and steps once per object.
class ElementBinder : public json_elements::Visitor {
public:
    ElementBinder(sqlite3* db, sqlite3_stmt* stmt) : m_db(db), m_stmt(stmt) {
        const int count = sqlite3_bind_parameter_count(stmt);
        for (int i = 1; i <= count; ++i) {
            const char* name = sqlite3_bind_parameter_name(stmt, i);
            if (name && name[0] == '$')
                m_members.push_back({name + 1, i});
            else
                m_positional.push_back(i);
        }
    }

    const std::vector<int>& positional() const { return m_positional; }
    std::int64_t rows_affected() const { return m_rows_affected; }

    bool wants(std::string_view key) override { return find(key) != 0; }

    void begin_object() override {
        for (const auto& member : m_members)
            check(sqlite3_bind_null(m_stmt, member.index));
    }

    void member(std::string_view key, const json_elements::Value& value) override {
        using Kind = json_elements::Value::Kind;
        const int index = find(key);
        switch (value.kind) {
        case Kind::null:
            check(sqlite3_bind_null(m_stmt, index));
            break;
        case Kind::boolean:
            check(sqlite3_bind_int(m_stmt, index, value.boolean ? 1 : 0));
            break;
        case Kind::integer:
            check(sqlite3_bind_int64(m_stmt, index, value.integer));
            break;
        case Kind::real:
            check(sqlite3_bind_double(m_stmt, index, value.real));
            break;
        case Kind::text:
        case Kind::nested:
            // The text lives until the element ends, past this step.
            check(sqlite3_bind_text64(m_stmt, index, value.text.empty() ? "" : value.text.data(), value.text.size(),
                                      SQLITE_STATIC, SQLITE_UTF8));
            break;
        }
    }

    void end_object() override {
        const auto total_before = sqlite3_total_changes64(m_db);
        int rc;
        while ((rc = sqlite3_step(m_stmt)) == SQLITE_ROW) {
        }
        sqlite3_reset(m_stmt);
        if (rc != SQLITE_DONE)
            throw DatabaseError(database_error(m_db));
        if (sqlite3_total_changes64(m_db) != total_before)
            m_rows_affected += sqlite3_changes64(m_db);
    }

private:
    struct Member {
        std::string name;
        int index;
    };

    // The placeholder of a member, 0 for none; a statement names a handful.
    int find(std::string_view key) const {
        for (const auto& member : m_members)
            if (member.name == key)
                return member.index;
        return 0;
    }

    void check(int rc) const {
        if (rc != SQLITE_OK)
            throw DatabaseError(database_error(m_db));
    }

    sqlite3* m_db;
    sqlite3_stmt* m_stmt;
    std::vector<Member> m_members;
    std::vector<int> m_positional;
    std::int64_t m_rows_affected = 0;
};

} // namespace

ElementsOutcome Statements::run_each(const std::string& sql, const Json& values, std::string_view list) {
    check_open();
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.c_str(), static_cast<int>(sql.size()), &raw, &tail) != SQLITE_OK)
        throw DatabaseError(database_error(m_db));
    StatementPtr stmt(raw);
    if (!stmt || !nothing_left(tail, sql.c_str() + sql.size()))
        throw ServiceError(NOT_ONE_STATEMENT);

    ElementBinder binder(m_db, stmt.get());
    const auto& positional = binder.positional();
    if (positional.size() != values.size())
        throw ServiceError(values_mismatch(positional.size(), values.size()));
    for (std::size_t i = 0; i < positional.size(); ++i)
        bind_value(m_db, stmt.get(), positional[i], values[i]);

    // Checked whole first (a quick pass): a list that is not JSON runs nothing.
    ElementsOutcome outcome;
    SkipAll skip;
    const auto shape = json_elements::read(list, skip);
    outcome.shape = json_elements::shape_name(shape.shape);
    if (shape.shape != json_elements::Shape::array)
        return outcome;
    // No savepoint: with one open, every insert journals the pages it changes.
    const bool own = sqlite3_get_autocommit(m_db) != 0;
    if (own)
        exec(m_db, "BEGIN");
    try {
        json_elements::read(list, binder);
        if (own)
            exec(m_db, "COMMIT");
    } catch (...) {
        sqlite3_reset(stmt.get());
        // Whole or nothing: the transaction goes, the caller's own included.
        if (!sqlite3_get_autocommit(m_db))
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    outcome.elements = shape.elements;
    outcome.rows_affected = binder.rows_affected();
    outcome.last_insert_id = sqlite3_last_insert_rowid(m_db);
    return outcome;
}

void Statements::roll_back_open() {
    // Every statement of a job is reset when it ends, so nothing holds the
    // transaction open past this.
    if (m_db && !sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

void Statements::keep(const std::string& sql, StatementPtr statement) {
    if (m_capacity == 0)
        return;
    if (m_kept.size() >= m_capacity) {
        auto oldest = m_kept.begin();
        for (auto it = m_kept.begin(); it != m_kept.end(); ++it)
            if (it->second.last_use < oldest->second.last_use)
                oldest = it;
        m_kept.erase(oldest);
    }
    m_kept.emplace(sql, Kept{std::move(statement), ++m_uses});
}

// ---- The connection's thread ------------------------------------------------

namespace {
// Virtual machine steps between two looks at an abandon: cheap, and far below a millisecond.
constexpr int PROGRESS_STEPS = 1000;
} // namespace

Connection::Connection(ConnectionPtr connection, Opener reopen)
    : m_connection(std::move(connection)), m_reopen(std::move(reopen)), m_statements(m_connection.get()),
      m_thread([this] { work(); }) {
    sqlite3_progress_handler(m_connection.get(), PROGRESS_STEPS, &Connection::progress, this);
}

Connection::~Connection() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void Connection::post(Job job, std::string owner) {
    {
        std::lock_guard lock(m_mutex);
        Entry entry;
        entry.job = std::move(job);
        entry.owner = std::move(owner);
        m_jobs.push_back(std::move(entry));
    }
    m_wake.notify_one();
}

bool Connection::post(Job job, std::string tag, std::function<void()> dropped) {
    {
        std::lock_guard lock(m_mutex);
        if (tag.empty() || tag == m_running)
            return false;
        for (const auto& entry : m_jobs)
            if (entry.tag == tag)
                return false;
        Entry entry;
        entry.job = std::move(job);
        entry.tag = tag;
        entry.dropped = std::move(dropped);
        entry.owner = std::move(tag);
        m_jobs.push_back(std::move(entry));
    }
    m_wake.notify_one();
    return true;
}

Connection::Abandoned Connection::abandon(const std::string& tag) {
    if (tag.empty())
        return Abandoned::none;
    std::function<void()> dropped;
    {
        std::lock_guard lock(m_mutex);
        if (tag == m_running) {
            // Under the lock: the job cannot end and another start meanwhile,
            // so the interrupt reaches this job's statement and no other.
            m_abandoning = true;
            if (m_connection)
                sqlite3_interrupt(m_connection.get());
            return Abandoned::running;
        }
        auto it = std::find_if(m_jobs.begin(), m_jobs.end(), [&](const Entry& e) { return e.tag == tag; });
        if (it == m_jobs.end())
            return Abandoned::none;
        dropped = std::move(it->dropped);
        m_jobs.erase(it);
    }
    if (dropped)
        dropped();
    return Abandoned::queued;
}

void Connection::abandon_all_and_post(std::string_view prefix, Job last) {
    Entry entry;
    entry.job = std::move(last);
    abandon_all_and_queue(prefix, std::move(entry));
}

void Connection::abandon_all_and_renew(std::string_view prefix) {
    Entry last;
    last.renew = true;
    abandon_all_and_queue(prefix, std::move(last));
}

void Connection::abandon_all_and_queue(std::string_view prefix, Entry last) {
    const auto matches = [prefix](const std::string& tag) { return !tag.empty() && tag.rfind(prefix, 0) == 0; };
    std::vector<std::function<void()>> dropped;
    {
        std::lock_guard lock(m_mutex);
        if (matches(m_running)) {
            m_abandoning = true;
            if (m_connection)
                sqlite3_interrupt(m_connection.get());
        } else if (matches(m_running_owner)) {
            // Under the lock, as above. A job that starts its reads later is
            // stopped by the progress handler instead.
            m_owner_gone = true;
            if (m_connection && m_statements.reading())
                sqlite3_interrupt(m_connection.get());
        }
        for (auto it = m_jobs.begin(); it != m_jobs.end();) {
            if (matches(it->tag)) {
                dropped.push_back(std::move(it->dropped));
                it = m_jobs.erase(it);
            } else {
                ++it;
            }
        }
        m_jobs.push_back(std::move(last));
    }
    m_wake.notify_one();
    for (auto& drop : dropped)
        if (drop)
            drop();
}

int Connection::progress(void* self) {
    auto& connection = *static_cast<Connection*>(self);
    return connection.m_abandoning || (connection.m_owner_gone && connection.m_statements.reading()) ? 1 : 0;
}

void Connection::work() {
    for (;;) {
        Entry entry;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_jobs.empty())
                return;
            entry = std::move(m_jobs.front());
            m_jobs.pop_front();
            m_running = entry.tag;
            m_running_owner = entry.owner;
        }
        if (entry.renew) {
            renew();
        } else {
            // A connection that could not be opened again is tried once more
            // for each job, so a passing fault heals.
            if (!m_connection && m_reopen)
                open_again();
            entry.job(m_statements);
            m_ran = true;
        }
        {
            std::lock_guard lock(m_mutex);
            m_running.clear();
            m_running_owner.clear();
            m_abandoning = false;
            m_owner_gone = false;
        }
    }
}

void Connection::renew() {
    m_statements.roll_back_open();
    if (!m_ran || !m_reopen)
        return;
    m_ran = false;
    // Closed before the new one opens: a lock the old page took (an
    // exclusive locking mode) would keep the new one from reading the file.
    m_statements.use(nullptr);
    ConnectionPtr old;
    {
        std::lock_guard lock(m_mutex);
        old = std::move(m_connection);
    }
    old.reset();
    open_again();
}

void Connection::open_again() {
    ConnectionPtr fresh;
    std::string why;
    try {
        fresh = m_reopen();
    } catch (const std::exception& e) {
        why = std::string("the database could not be opened again: ") + e.what();
    }
    if (fresh)
        sqlite3_progress_handler(fresh.get(), PROGRESS_STEPS, &Connection::progress, this);
    m_statements.use(fresh.get(), std::move(why));
    std::lock_guard lock(m_mutex);
    m_connection = std::move(fresh);
}

} // namespace corvane::shell::sql
