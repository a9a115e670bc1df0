#include "shell/services/sql.hpp"

#include "channel/worker_pool.hpp"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <optional>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::shell {

namespace {

struct ConnectionDeleter {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StatementDeleter {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using ConnectionPtr = std::unique_ptr<sqlite3, ConnectionDeleter>;
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

constexpr int BUSY_TIMEOUT_MS = 5000;
constexpr std::string_view SCHEME = "sqlite:";

// A failed statement, already in the text the page or start-up reports.
class DatabaseError : public ServiceError {
public:
    using ServiceError::ServiceError;
};

std::string database_error(sqlite3* db) {
    return "error returned from database: (code: " + std::to_string(sqlite3_extended_errcode(db)) + ") " +
           sqlite3_errmsg(db);
}

std::string database_error(int code) {
    return "error returned from database: (code: " + std::to_string(code) + ") " + sqlite3_errstr(code);
}

void exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw DatabaseError(database_error(db));
}

StatementPtr prepare(sqlite3* db, std::string_view sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK)
        throw DatabaseError(database_error(db));
    return StatementPtr(raw);
}

// Steps a statement that returns no rows of interest.
void step_done(sqlite3* db, sqlite3_stmt* stmt) {
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        throw DatabaseError(database_error(db));
}

std::string sha384(std::string_view text) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha384(), nullptr) != 1)
        throw StartupError("while executing migrations: SHA-384 is not available");
    return std::string(reinterpret_cast<const char*>(digest.data()), length);
}

// ---- Files ----------------------------------------------------------------

// The database holds account passwords: it is created 0600, and SQLite gives
// its -wal and -shm files the mode of the database file. Returns whether this
// call created the file.
bool create_private_file(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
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

// ---- Migrations -----------------------------------------------------------

constexpr const char* CREATE_BOOKKEEPING = "CREATE TABLE IF NOT EXISTS schema_migrations (\n"
                                           "    version BIGINT PRIMARY KEY,\n"
                                           "    description TEXT NOT NULL,\n"
                                           "    installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
                                           "    success BOOLEAN NOT NULL,\n"
                                           "    checksum BLOB NOT NULL,\n"
                                           "    execution_time BIGINT NOT NULL\n"
                                           ");";

std::string migrations_error(const DatabaseError& e) { return std::string("while executing migrations: ") + e.what(); }

void apply_migration(sqlite3* db, const Migration& migration, const std::string& checksum) {
    const auto version = std::to_string(migration.version);
    try {
        exec(db, "BEGIN");
    } catch (const DatabaseError& e) {
        throw StartupError(migrations_error(e));
    }
    const auto started = std::chrono::steady_clock::now();
    try {
        exec(db, migration.sql.c_str());
    } catch (const DatabaseError& e) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw StartupError("while executing migration " + version + ": " + e.what());
    }
    try {
        auto insert = prepare(db, "INSERT INTO schema_migrations (version, description, success, checksum, "
                                  "execution_time) VALUES (?1, ?2, TRUE, ?3, -1)");
        sqlite3_bind_int64(insert.get(), 1, migration.version);
        sqlite3_bind_text(insert.get(), 2, migration.description.data(), static_cast<int>(migration.description.size()),
                          SQLITE_TRANSIENT);
        sqlite3_bind_blob(insert.get(), 3, checksum.data(), static_cast<int>(checksum.size()), SQLITE_TRANSIENT);
        step_done(db, insert.get());
        exec(db, "COMMIT");
    } catch (const DatabaseError& e) {
        // A failed COMMIT may leave the transaction open; end it either way.
        if (!sqlite3_get_autocommit(db))
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw StartupError(migrations_error(e));
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count();
    try {
        auto update = prepare(db, "UPDATE schema_migrations SET execution_time = ?1 WHERE version = ?2");
        sqlite3_bind_int64(update.get(), 1, static_cast<sqlite3_int64>(elapsed));
        sqlite3_bind_int64(update.get(), 2, migration.version);
        step_done(db, update.get());
    } catch (const DatabaseError& e) {
        throw StartupError(migrations_error(e));
    }
}

void migrate(sqlite3* db, const std::vector<Migration>& migrations) {
    std::map<std::int64_t, std::string> applied;
    try {
        exec(db, CREATE_BOOKKEEPING);
        auto partial = prepare(db, "SELECT version FROM schema_migrations WHERE success = false ORDER BY version LIMIT 1");
        if (sqlite3_step(partial.get()) == SQLITE_ROW)
            throw StartupError("migration " + std::to_string(sqlite3_column_int64(partial.get(), 0)) +
                               " is partially applied; fix and remove row from `schema_migrations` table");
        auto rows = prepare(db, "SELECT version, checksum FROM schema_migrations ORDER BY version");
        int rc;
        while ((rc = sqlite3_step(rows.get())) == SQLITE_ROW) {
            const auto* bytes = static_cast<const char*>(sqlite3_column_blob(rows.get(), 1));
            const auto size = static_cast<std::size_t>(sqlite3_column_bytes(rows.get(), 1));
            applied[sqlite3_column_int64(rows.get(), 0)] = bytes ? std::string(bytes, size) : std::string();
        }
        if (rc != SQLITE_DONE)
            throw DatabaseError(database_error(db));
    } catch (const DatabaseError& e) {
        throw StartupError(migrations_error(e));
    }

    for (const auto& [version, checksum] : applied) {
        bool known = false;
        for (const auto& m : migrations)
            known = known || m.version == version;
        if (!known)
            throw StartupError("migration " + std::to_string(version) +
                               " was previously applied but is missing in the resolved migrations");
    }

    // Checks and applications interleave in list order: what committed before
    // a stop stays committed.
    for (const auto& migration : migrations) {
        const auto checksum = sha384(migration.sql);
        auto stored = applied.find(migration.version);
        if (stored == applied.end()) {
            apply_migration(db, migration, checksum);
        } else if (stored->second != checksum) {
            throw StartupError("migration " + std::to_string(migration.version) +
                               " was previously applied but has been modified");
        }
    }
}

// The page's statements come from the UI, which shows provider data; an
// injected script must not use them to write files elsewhere (ATTACH or
// VACUUM INTO a path). A nameless temporary database, as plain VACUUM uses,
// stays allowed; a name given as an expression (null here) is unknown.
// Nor may they reach SQLite's internals: fts3_tokenizer hands out and takes
// function pointers, and the folder pragmas name places on disk.
int refuse_other_files(void*, int action, const char* first, const char* second, const char*, const char*) {
    if (action == SQLITE_ATTACH && (!first || (*first && std::strcmp(first, ":memory:") != 0)))
        return SQLITE_DENY;
    if (action == SQLITE_FUNCTION && second && sqlite3_stricmp(second, "fts3_tokenizer") == 0)
        return SQLITE_DENY;
    if (action == SQLITE_PRAGMA && first &&
        (sqlite3_stricmp(first, "temp_store_directory") == 0 || sqlite3_stricmp(first, "data_store_directory") == 0))
        return SQLITE_DENY;
    return SQLITE_OK;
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

// Opens (creating when missing) and migrates one database file.
ConnectionPtr open_connection(const std::filesystem::path& file, const std::vector<Migration>& migrations) {
    const bool created = create_private_file(file);
    tighten_mode(file);
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    ConnectionPtr db(raw);
    if (!db)
        throw StartupError(database_error(rc));
    sqlite3_extended_result_codes(db.get(), 1);
    if (rc != SQLITE_OK)
        throw StartupError(database_error(db.get()));
    sqlite3_busy_timeout(db.get(), BUSY_TIMEOUT_MS);
    harden(db.get());
    try {
        // Only a file this call created gets a journal mode; an existing one
        // keeps the mode it was made with.
        if (created)
            exec(db.get(), "PRAGMA journal_mode = WAL");
        exec(db.get(), "PRAGMA foreign_keys = ON");
        // Reads the header, so a file that is not a database fails here as an
        // open error rather than later as a migration one.
        exec(db.get(), "SELECT count(*) FROM sqlite_master");
    } catch (const DatabaseError& e) {
        throw StartupError(e.what());
    }
    migrate(db.get(), migrations);
    sqlite3_set_authorizer(db.get(), refuse_other_files, nullptr);
    return db;
}

// ---- Values ---------------------------------------------------------------

bool is_byte_array(const Json& value) {
    for (const auto& element : value) {
        if (element.is_number_unsigned() ? element.get<std::uint64_t>() > 255
                                         : !element.is_number_integer() || element.get<std::int64_t>() < 0 ||
                                               element.get<std::int64_t>() > 255)
            return false;
    }
    return true;
}

void bind(sqlite3* db, sqlite3_stmt* stmt, int index, const Json& value) {
    int rc = SQLITE_OK;
    switch (value.type()) {
    case Json::value_t::null: rc = sqlite3_bind_null(stmt, index); break;
    case Json::value_t::boolean: rc = sqlite3_bind_int(stmt, index, value.get<bool>() ? 1 : 0); break;
    case Json::value_t::number_integer: rc = sqlite3_bind_int64(stmt, index, value.get<std::int64_t>()); break;
    case Json::value_t::number_unsigned: {
        auto n = value.get<std::uint64_t>();
        // Beyond the signed range SQLite itself keeps such a literal as REAL.
        rc = n <= static_cast<std::uint64_t>(std::numeric_limits<sqlite3_int64>::max())
                 ? sqlite3_bind_int64(stmt, index, static_cast<sqlite3_int64>(n))
                 : sqlite3_bind_double(stmt, index, static_cast<double>(n));
        break;
    }
    case Json::value_t::number_float: rc = sqlite3_bind_double(stmt, index, value.get<double>()); break;
    case Json::value_t::string: {
        const auto& text = value.get_ref<const std::string&>();
        rc = sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        break;
    }
    case Json::value_t::array:
        // An array of byte values is a blob: the form a blob column reads back as.
        if (is_byte_array(value)) {
            std::string bytes;
            for (const auto& element : value)
                bytes += static_cast<char>(element.get<int>());
            rc = bytes.empty() ? sqlite3_bind_zeroblob(stmt, index, 0)
                               : sqlite3_bind_blob64(stmt, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
            break;
        }
        [[fallthrough]];
    default: {
        auto text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
        rc = sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    }
    if (rc != SQLITE_OK)
        throw DatabaseError(database_error(db));
}

Json column_value(sqlite3_stmt* stmt, int column) {
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER: return static_cast<std::int64_t>(sqlite3_column_int64(stmt, column));
    case SQLITE_FLOAT: return sqlite3_column_double(stmt, column);
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
        return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
    }
    case SQLITE_BLOB: {
        const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, column));
        const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, column));
        Json out = Json::array();
        for (std::size_t i = 0; i < size; ++i)
            out.push_back(static_cast<int>(bytes[i]));
        return out;
    }
    default: return nullptr;
    }
}

std::string values_mismatch(std::size_t wanted, std::size_t given) {
    return "the statement expects " + std::to_string(wanted) + " values but " + std::to_string(given) +
           " were given";
}

struct StatementOutcome {
    std::int64_t rows_affected = 0;
    std::int64_t last_insert_id = 0;
    Json rows = Json::array();
};

// Runs every statement of the text in order. Values are taken by the
// placeholders in order; a single statement must get exactly as many values
// as it has placeholders, so no placeholder is silently bound to NULL.
StatementOutcome run_statements(sqlite3* db, const std::string& sql, const Json& values, bool collect_rows) {
    StatementOutcome outcome;
    const char* tail = sql.c_str();
    const char* const end = sql.c_str() + sql.size();
    std::size_t used = 0;
    bool first = true;
    while (tail < end) {
        sqlite3_stmt* raw = nullptr;
        const char* next = nullptr;
        if (sqlite3_prepare_v2(db, tail, static_cast<int>(end - tail), &raw, &next) != SQLITE_OK)
            throw DatabaseError(database_error(db));
        StatementPtr stmt(raw);
        tail = next;
        if (!stmt) // only whitespace or a comment was left
            continue;
        const auto wanted = static_cast<std::size_t>(sqlite3_bind_parameter_count(stmt.get()));
        const bool only = first && std::string_view(tail, static_cast<std::size_t>(end - tail))
                                           .find_first_not_of(" \t\r\n;") == std::string_view::npos;
        first = false;
        if (used + wanted > values.size() || (only && wanted != values.size()))
            throw ServiceError(values_mismatch(wanted, values.size() - used));
        for (std::size_t i = 0; i < wanted; ++i)
            bind(db, stmt.get(), static_cast<int>(i + 1), values[used + i]);
        used += wanted;

        const auto total_before = sqlite3_total_changes64(db);
        const int columns = sqlite3_column_count(stmt.get());
        int rc;
        while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
            if (!collect_rows)
                continue;
            Json row = Json::object();
            for (int c = 0; c < columns; ++c)
                row[sqlite3_column_name(stmt.get(), c)] = column_value(stmt.get(), c);
            outcome.rows.push_back(std::move(row));
        }
        if (rc != SQLITE_DONE)
            throw DatabaseError(database_error(db));
        // sqlite3_changes() keeps the count of the last DML statement, so
        // only add it when this statement changed rows.
        if (sqlite3_total_changes64(db) != total_before)
            outcome.rows_affected += sqlite3_changes64(db);
    }
    outcome.last_insert_id = sqlite3_last_insert_rowid(db);
    return outcome;
}

std::string to_json_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string invalid_arg(std::string_view command, std::string_view key, std::string_view expected) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: expected " +
           std::string(expected);
}

std::string not_loaded(const std::string& address) { return "database " + address + " not loaded"; }

} // namespace

// ---- One connection on its own thread -------------------------------------

class Database {
public:
    using Job = std::function<void(sqlite3*)>;

    explicit Database(ConnectionPtr connection) : m_connection(std::move(connection)), m_thread([this] { work(); }) {}

    // Runs the queued jobs to the end, then closes the connection.
    ~Database() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Jobs must not throw.
    void post(Job job) {
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
        }
        m_wake.notify_one();
    }

private:
    void work() {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
                if (m_jobs.empty())
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job(m_connection.get());
        }
    }

    ConnectionPtr m_connection;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stopping = false;
    std::thread m_thread; // last: started once the rest exists
};

// ---- The service ----------------------------------------------------------

SqlService::SqlService() = default;

SqlService::~SqlService() = default;

void SqlService::add_migrations(std::string database, std::vector<Migration> migrations) {
    m_migrations[std::move(database)] = std::move(migrations);
}

void SqlService::initialise(const ServiceEnv& env) { open_preloaded(env.paths.config_dir, env.settings); }

void SqlService::open_preloaded(const std::filesystem::path& config_dir, const Json& settings) {
    if (!settings.is_object() || !settings.contains("preload") || !settings["preload"].is_array())
        return;
    if (config_dir.empty())
        throw StartupError(NO_CONFIG_PATH);
    std::error_code ec;
    if (!std::filesystem::is_directory(config_dir, ec)) {
        std::filesystem::create_directories(config_dir, ec);
        if (ec)
            throw StartupError(CONFIG_DIR_FAILED + ec.message());
    }
    // The folder holds the database and the web storage: ours alone.
    ::chmod(config_dir.c_str(), 0700);

    for (const auto& entry : settings["preload"]) {
        if (!entry.is_string())
            continue;
        const auto address = entry.get<std::string>();
        if (address.rfind(SCHEME, 0) != 0)
            throw StartupError("unsupported database address: " + address);
        const auto file = config_dir / address.substr(SCHEME.size());
        auto migrations = m_migrations.count(address) ? m_migrations.at(address) : std::vector<Migration>{};
        auto connection = open_connection(file, migrations);
        auto database = std::make_shared<Database>(std::move(connection));
        m_known[address] = Known{file, std::move(migrations)};
        std::lock_guard lock(m_mutex);
        m_open[address] = std::move(database);
    }
}

std::shared_ptr<Database> SqlService::find_open(const std::string& address) {
    std::lock_guard lock(m_mutex);
    auto it = m_open.find(address);
    return it == m_open.end() ? nullptr : it->second;
}

bool SqlService::handle(std::string_view command, Json args, Reply& reply, CallContext&) {
    if (command == "load")
        load(args, std::move(reply));
    else if (command == "execute" || command == "select")
        run_statement(command, args, std::move(reply));
    else if (command == "close")
        close(args, std::move(reply));
    else
        return false;
    return true;
}

void SqlService::load(const Json& args, Reply reply) {
    auto db = args.find("db");
    if (db == args.end() || !db->is_string()) {
        reply.reject(invalid_arg("load", "db", "a string"));
        return;
    }
    const auto address = db->get<std::string>();
    if (find_open(address)) {
        reply.resolve(address);
        return;
    }
    // Only the databases opened at start can be attached: the address names a
    // file, and the page must not choose where the host writes.
    auto known = m_known.find(address);
    if (known == m_known.end()) {
        reply.reject("database " + address + " is not available");
        return;
    }
    // Closed by the page earlier: open and check it again, off the main thread.
    WorkerPool::shared().submit(
        [this, address, known = known->second, answer = std::make_shared<Reply>(std::move(reply))]() {
            try {
                std::lock_guard reopen(m_reopen_mutex);
                if (!find_open(address)) {
                    auto database = std::make_shared<Database>(open_connection(known.file, known.migrations));
                    std::lock_guard lock(m_mutex);
                    m_open[address] = std::move(database);
                }
                answer->resolve(address);
            } catch (const std::exception& e) {
                answer->reject(e.what());
            }
        });
}

void SqlService::run_statement(std::string_view command, Json& args, Reply reply) {
    auto db = args.find("db");
    auto query = args.find("query");
    auto values = args.find("values");
    if (db == args.end() || !db->is_string())
        return reply.reject(invalid_arg(command, "db", "a string"));
    if (query == args.end() || !query->is_string())
        return reply.reject(invalid_arg(command, "query", "a string"));
    if (values != args.end() && !values->is_array() && !values->is_null())
        return reply.reject(invalid_arg(command, "values", "a sequence"));

    const auto address = db->get<std::string>();
    auto database = find_open(address);
    if (!database)
        return reply.reject(not_loaded(address));

    const bool select = command == "select";
    // Posted here, on the main thread, so calls keep the order they came in.
    // The values move into the job: a large statement's text and values are
    // never copied on the way.
    database->post([select, sql = std::move(query->get_ref<std::string&>()),
                    bound = values != args.end() && values->is_array() ? std::move(*values) : Json::array(),
                    answer = std::make_shared<Reply>(std::move(reply))](sqlite3* connection) {
        try {
            auto outcome = run_statements(connection, sql, bound, select);
            if (select)
                answer->resolve_json(to_json_text(outcome.rows));
            else
                answer->resolve_json(to_json_text(
                    Json{{"rowsAffected", outcome.rows_affected}, {"lastInsertId", outcome.last_insert_id}}));
        } catch (const std::exception& e) {
            answer->reject(e.what());
        } catch (...) {
            answer->reject("the statement failed unexpectedly");
        }
    });
}

void SqlService::close(const Json& args, Reply reply) {
    std::vector<std::shared_ptr<Database>> closing;
    {
        std::lock_guard lock(m_mutex);
        auto db = args.is_object() ? args.find("db") : args.end();
        if (db != args.end() && !db->is_null()) {
            if (!db->is_string())
                return reply.reject(invalid_arg("close", "db", "a string"));
            auto it = m_open.find(db->get<std::string>());
            if (it == m_open.end())
                return reply.reject(not_loaded(db->get<std::string>()));
            closing.push_back(std::move(it->second));
            m_open.erase(it);
        } else {
            for (auto& [address, database] : m_open)
                closing.push_back(std::move(database));
            m_open.clear();
        }
    }
    // Statements already queued still run; the join waits for them, which
    // belongs on a worker rather than the main thread.
    WorkerPool::shared().submit([closing = std::move(closing), answer = std::make_shared<Reply>(std::move(reply))]() mutable {
        closing.clear();
        answer->resolve(true);
    });
}

void SqlService::on_exit() {
    std::map<std::string, std::shared_ptr<Database>> open;
    {
        std::lock_guard lock(m_mutex);
        open.swap(m_open);
    }
    open.clear();
}

std::unique_ptr<SqlService> make_sql_service(std::vector<Migration> migrations) {
    auto service = std::make_unique<SqlService>();
    service->add_migrations(DATABASE_NAME, std::move(migrations));
    return service;
}

} // namespace corvane::shell
