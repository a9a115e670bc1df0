// The "sql" host service: the SQLite databases of the page, with their migrations.
#pragma once

#include "core/json.hpp"
#include "shell/body_file.hpp"
#include "shell/host_service.hpp"
#include "shell/page_holdings.hpp"
#include "shell/services/migration.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::shell {

namespace sql {
class Connection;
class QueuedStatements;
} // namespace sql

struct SqlLimits {
    // Largest answer of one call, in bytes of its JSON text: a whole library
    // stays well below it, and a statement that selects more fails instead
    // of making the host hold it.
    std::uint64_t max_answer_bytes = std::uint64_t{256} << 20;
    // Statements one page may have waiting to run or running. The program's
    // own pages await nearly every call (an import sends its next batch once
    // the last has run), so they have a handful queued at most.
    std::size_t max_queued_statements = 10'000;
};

// A body taken for a statement, with its part of what the page holds: the
// statement keeps both until it has run.
struct TakenBody {
    BodyFile file;
    PageHoldings::Share held;
};

// How statements reach HTTP bodies the host already holds, and how a large
// answer leaves through the same byte path as those bodies.
struct SqlBodies {
    // The body of a finished request, taken once with its part of what the
    // page holds; throws the text the call is refused with (an unknown id, a
    // body already taken, a caller that may not read bodies).
    std::function<TakenBody(std::uint64_t rid, std::string_view window_label)> take;
    // Keeps the pieces of an answer to be taken once each like response
    // bodies, for the page that asked (CallContext::page); their request ids.
    // All or none: throws for a page that has gone, or when the page would
    // hold more than its limit.
    std::function<std::vector<std::uint64_t>(std::vector<BodyFile> pieces, std::uint64_t page)> hold;
};

// Opens every database of the "preload" list at start (creating the folder
// and file, applying the migrations registered for its name) and then runs
// the page's load/execute/select/abandon/close calls. All statements of one address
// run in arrival order on one connection, on that connection's own thread,
// so a BEGIN sent from the page encloses the statements that follow it.
class SqlService : public HostService {
public:
    explicit SqlService(SqlLimits limits = {});
    ~SqlService() override;

    void add_migrations(std::string database, std::vector<Migration> migrations);
    // Runs `work` on the connection of `database` once start-up has opened it,
    // ahead of every statement of a page: what the host settles in the file
    // at start is settled before a page reads it, and the window does not
    // wait for it.
    void before_page_statements(std::string database, std::function<void()> work);
    // Without it, calls naming a body or asking for a byte answer are refused.
    void set_bodies(SqlBodies bodies) { m_bodies = std::move(bodies); }

    std::string_view name() const override { return "sql"; }
    void initialise(const ServiceEnv& env) override;
    bool handle(std::string_view command, Json args, Reply& reply, CallContext& ctx) override;
    // Rolls back the transaction the page left open once the statements it
    // sent before have run, abandons its selects and drops its reads, and
    // gives the next page a connection opened afresh; nothing the next page
    // sends runs before that.
    void on_page_ended(std::uint64_t page) override;
    void on_exit() override;

    // What initialise does, without the shell. Throws StartupError with the
    // text start-up stops with.
    void open_preloaded(const std::filesystem::path& config_dir, const Json& settings);

private:
    struct Known {
        std::filesystem::path file;
        std::vector<Migration> migrations;
    };

    void load(const Json& args, Reply reply);
    void run_statement(std::string_view command, Json& args, Reply reply, const CallContext& ctx);
    void abandon(const Json& args, Reply reply, const CallContext& ctx);
    void close(const Json& args, Reply reply);
    std::shared_ptr<sql::Connection> find_open(const std::string& address);

    SqlLimits m_limits;
    SqlBodies m_bodies;
    std::map<std::string, std::vector<Migration>> m_migrations;
    std::map<std::string, std::vector<std::function<void()>>> m_first_work;
    // Preloaded addresses, the only ones the page may load.
    std::map<std::string, Known> m_known;

    std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<sql::Connection>> m_open;
    // Held while a closed database is opened again, so two loads open it once.
    std::mutex m_reopen_mutex;
    // The first page that has not ended, written on the main thread: calls
    // from an earlier one are refused, and reads it queued are dropped.
    std::shared_ptr<std::atomic<std::uint64_t>> m_live_page = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::shared_ptr<sql::QueuedStatements> m_queued;
};

// The service with the given migrations registered for "sqlite:database.db".
std::unique_ptr<SqlService> make_sql_service(std::vector<Migration> migrations, SqlLimits limits = {});

// Texts of the service (the database ones embed SQLite's own message).
inline constexpr const char* NO_CONFIG_PATH = "No App config path was found!";
inline constexpr const char* CONFIG_DIR_FAILED = "Couldn't create app config dir: ";
inline constexpr const char* NO_BODIES = "bodies are not available to statements";
// The refusal of a select its page abandoned (by the `ticket` it gave it).
inline constexpr const char* SELECT_ABANDONED = "the select was abandoned";
// The refusal of a call from a page that has gone; that page never sees it.
inline constexpr const char* PAGE_GONE = "the page that made the call has gone";
// The refusal of a statement that would take the page's queued ones past `limit`.
std::string too_many_queued(std::size_t limit);
// The value of `answer` that sends a select's rows back as a body, one JSON
// row per line, instead of inside the reply.
inline constexpr const char* ANSWER_AS_BODY = "body";

} // namespace corvane::shell
