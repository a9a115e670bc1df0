#include "shell/services/sql.hpp"

#include "channel/worker_pool.hpp"
#include "core/json_args.hpp"
#include "shell/services/sql_connection.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include <sys/stat.h>

namespace corvane::shell {

namespace {

constexpr std::string_view SCHEME = "sqlite:";

// The SQL commands say only what they expected: "expected a string".
JsonArgs sql_args(const Json& args, std::string_view command) { return JsonArgs(command, &args, FoundNaming::unnamed); }

std::string not_loaded(const std::string& address) { return "database " + address + " not loaded"; }

// What a page's tickets begin with: its selects go with it.
std::string page_tag(std::uint64_t page) { return std::to_string(page) + '\n'; }

// A ticket belongs to the page and window that gave it: another's equal
// number names another select.
std::string ticket_tag(std::uint64_t page, std::string_view window_label, std::uint64_t ticket) {
    return page_tag(page) + std::string(window_label) + '\n' + std::to_string(ticket);
}

constexpr const char* A_TICKET = "a select number";

// The file is migrated when it first opens; a page that starts later gets
// the same settings on a new connection, without the migrations again.
sql::Connection::Opener reopener(const std::filesystem::path& file) {
    return [file] { return sql::reopen_connection(file); };
}

} // namespace

namespace sql {

// How many statements each page has queued. A statement holds its place
// until the job that carries it goes, run or dropped.
class QueuedStatements : public std::enable_shared_from_this<QueuedStatements> {
public:
    class Place {
    public:
        Place(std::shared_ptr<QueuedStatements> counts, std::uint64_t page)
            : m_counts(std::move(counts)), m_page(page) {}
        ~Place() { m_counts->give_back(m_page); }
        Place(const Place&) = delete;
        Place& operator=(const Place&) = delete;

    private:
        std::shared_ptr<QueuedStatements> m_counts;
        std::uint64_t m_page;
    };

    explicit QueuedStatements(std::size_t limit) : m_limit(limit) {}

    // Null when the page has as many as it may.
    std::shared_ptr<Place> take(std::uint64_t page) {
        {
            std::lock_guard lock(m_mutex);
            auto& count = m_by_page[page];
            if (count >= m_limit)
                return nullptr;
            ++count;
        }
        return std::make_shared<Place>(shared_from_this(), page);
    }

private:
    void give_back(std::uint64_t page) {
        std::lock_guard lock(m_mutex);
        auto it = m_by_page.find(page);
        if (it != m_by_page.end() && --it->second == 0)
            m_by_page.erase(it);
    }

    std::size_t m_limit;
    std::mutex m_mutex;
    std::map<std::uint64_t, std::size_t> m_by_page;
};

} // namespace sql

std::string too_many_queued(std::size_t limit) {
    return "the statements the page has queued would pass the limit of " + std::to_string(limit);
}

SqlService::SqlService(SqlLimits limits)
    : m_limits(limits), m_queued(std::make_shared<sql::QueuedStatements>(limits.max_queued_statements)) {}

SqlService::~SqlService() = default;

void SqlService::add_migrations(std::string database, std::vector<Migration> migrations) {
    m_migrations[std::move(database)] = std::move(migrations);
}

void SqlService::before_page_statements(std::string database, std::function<void()> work) {
    m_first_work[std::move(database)].push_back(std::move(work));
}

void SqlService::initialise(const ServiceEnv& env) { open_preloaded(env.paths.config_dir, env.settings); }

void SqlService::open_preloaded(const std::filesystem::path& config_dir, const Json& settings) {
    if (!settings.is_object() || !settings.contains("preload") || !settings["preload"].is_array())
        return;
    if (config_dir.empty())
        throw StartupError(NO_CONFIG_PATH, StartupCause::no_data_folder);
    std::error_code ec;
    if (!std::filesystem::is_directory(config_dir, ec)) {
        std::filesystem::create_directories(config_dir, ec);
        if (ec)
            throw StartupError(CONFIG_DIR_FAILED + ec.message(), StartupCause::data_folder, config_dir);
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
        auto connection = sql::open_connection(file, migrations);
        auto database = std::make_shared<sql::Connection>(std::move(connection), reopener(file));
        // No page exists yet, so these run before anything a page sends.
        if (auto first = m_first_work.find(address); first != m_first_work.end()) {
            for (auto& work : first->second)
                database->post([work = std::move(work)](sql::Statements&) {
                    try {
                        work();
                    } catch (...) {
                        // The page's statements still run after it.
                    }
                });
            m_first_work.erase(first);
        }
        m_known[address] = Known{file, std::move(migrations)};
        std::lock_guard lock(m_mutex);
        m_open[address] = std::move(database);
    }
}

std::shared_ptr<sql::Connection> SqlService::find_open(const std::string& address) {
    std::lock_guard lock(m_mutex);
    auto it = m_open.find(address);
    return it == m_open.end() ? nullptr : it->second;
}

bool SqlService::handle(std::string_view command, Json args, Reply& reply, CallContext& ctx) {
    if (command == "load")
        load(args, std::move(reply));
    else if (command == "execute" || command == "select")
        run_statement(command, args, std::move(reply), ctx);
    else if (command == "abandon")
        abandon(args, std::move(reply), ctx);
    else if (command == "close")
        close(args, std::move(reply));
    else
        return false;
    return true;
}

void SqlService::load(const Json& args, Reply reply) {
    std::string address;
    try {
        address = sql_args(args, "load").string("db");
    } catch (const ArgumentError& e) {
        return reply.reject(e.what());
    }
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
    WorkerPool::shared().submit([this, address, known = known->second,
                                 answer = std::make_shared<Reply>(std::move(reply))]() {
        try {
            std::lock_guard reopen(m_reopen_mutex);
            if (!find_open(address)) {
                auto database = std::make_shared<sql::Connection>(sql::open_connection(known.file, known.migrations),
                                                                  reopener(known.file));
                std::lock_guard lock(m_mutex);
                m_open[address] = std::move(database);
            }
            answer->resolve(address);
        } catch (const std::exception& e) {
            answer->reject(e.what());
        }
    });
}

void SqlService::run_statement(std::string_view command, Json& args, Reply reply, const CallContext& ctx) {
    const bool select = command == "select";
    std::string address;
    std::optional<std::uint64_t> rid;
    bool answer_as_body = false;
    bool each = false;
    std::optional<std::uint64_t> ticket;
    try {
        const JsonArgs in = sql_args(args, command);
        address = in.string("db");
        in.check_string("query");
        in.check_optional_array("values");
        if (args.contains("body") && !args["body"].is_null())
            rid = in.unsigned_number("body", "a request id");
        if (auto answer = in.optional_string("answer")) {
            if (*answer != ANSWER_AS_BODY || !select)
                in.fail("answer", std::string("expected \"") + ANSWER_AS_BODY + "\" on a select");
            answer_as_body = true;
        }
        each = in.optional_boolean("each").value_or(false);
        if (each && (select || !rid))
            in.fail("each", "expected an execute that names a body");
        if (args.contains("ticket") && !args["ticket"].is_null()) {
            if (!select)
                in.fail("ticket", "expected on a select only");
            ticket = in.unsigned_number("ticket", A_TICKET);
        }
    } catch (const ArgumentError& e) {
        return reply.reject(e.what());
    }
    if ((rid && !m_bodies.take) || ((answer_as_body || each) && !m_bodies.hold))
        return reply.reject(NO_BODIES);
    // Checked above, and taken over below rather than copied.
    auto query = args.find("query");
    auto values = args.find("values");

    // A page's calls arrive before the notice that it has gone; one that came
    // after would run outside its page, in what belongs to the next.
    if (ctx.page < m_live_page->load())
        return reply.reject(PAGE_GONE);
    auto database = find_open(address);
    if (!database)
        return reply.reject(not_loaded(address));

    // Before the body is taken: a refused call leaves it where it was.
    auto place = m_queued->take(ctx.page);
    if (!place)
        return reply.reject(too_many_queued(m_limits.max_queued_statements));

    // Taken here, where the request table lives; the job maps it in place.
    // It counts in what the page holds until the job has run or is dropped.
    auto body = std::make_shared<TakenBody>();
    if (rid) {
        try {
            *body = m_bodies.take(*rid, ctx.window_label);
        } catch (const std::exception& e) {
            return reply.reject(e.what());
        }
    }

    // Posted here, on the main thread, so calls keep the order they came in.
    // The values move into the job: a large statement's text and values are
    // never copied on the way.
    auto answer = std::make_shared<Reply>(std::move(reply));
    sql::Connection::Job job = [select, limit = m_limits.max_answer_bytes,
                                text = std::move(query->get_ref<std::string&>()),
                                bound = values != args.end() && values->is_array() ? std::move(*values) : Json::array(),
                                body, with_body = rid.has_value(), answer_as_body, each, page = ctx.page,
                                hold = m_bodies.hold, live = m_live_page, place = std::move(place),
                                ticketed = ticket.has_value(), answer](sql::Statements& statements) {
        try {
            // A select that only reads runs as one that may be interrupted, so
            // that it stops at once should its page go meanwhile.
            const bool reads = ticketed || (select && statements.only_reads(text));
            // No one waits for the rows of a page that has gone, and the next
            // page's first statement would wait behind them; its writes still run.
            // A ticketed select the page's end caught just as it started answers
            // as one it dropped from the queue or interrupted does.
            if (reads && page < live->load()) {
                body->held.release();
                return answer->reject(ticketed ? SELECT_ABANDONED : PAGE_GONE);
            }
            sql::RunOptions options;
            options.reads_only = reads;
            BodyFile::Mapping mapping;
            if (with_body) {
                mapping = body->file.map();
                options.body = mapping.bytes();
            }
            // Once the statement has run, its body no longer counts in what the
            // page holds: a page that has its answer has the room back.
            const auto ran = [&mapping, &body] {
                mapping = {};
                body->held.release();
            };
            if (each) {
                auto outcome = statements.run_each(text, bound, *options.body);
                ran();
                Json result{{"rowsAffected", outcome.rows_affected},
                            {"lastInsertId", outcome.last_insert_id},
                            {"shape", outcome.shape},
                            {"elements", outcome.elements}};
                // Not JSON: kept again, so that the caller may read what came instead.
                if (outcome.shape == "invalid") {
                    std::vector<BodyFile> kept;
                    kept.push_back(std::move(body->file));
                    result["rid"] = hold(std::move(kept), page).front();
                }
                answer->resolve(result);
                return;
            }
            if (answer_as_body) {
                // A memory file for each piece of whole lines, so a large answer
                // is never held whole as one text, and the page takes it a piece
                // at a time instead of pausing for all of it at once. Held only
                // once the statement has run: a failed one leaves none behind.
                std::vector<BodyFile> pieces;
                const sql::LinesSink sink = [&pieces](std::string_view piece) {
                    if (!piece.empty())
                        pieces.emplace_back().append(piece.data(), piece.size());
                };
                options.lines = &sink;
                statements.run(text, bound, true, limit, options);
                ran();
                answer->resolve(Json{{"rids", hold(std::move(pieces), page)}});
                return;
            }
            auto outcome = statements.run(text, bound, select, limit, options);
            ran();
            if (select)
                answer->resolve_json(std::move(outcome.rows));
            else
                answer->resolve(
                    Json{{"rowsAffected", outcome.rows_affected}, {"lastInsertId", outcome.last_insert_id}});
        } catch (const sql::Interrupted&) {
            body->held.release();
            answer->reject(SELECT_ABANDONED);
        } catch (const std::exception& e) {
            body->held.release();
            answer->reject(e.what());
        } catch (...) {
            body->held.release();
            answer->reject("the statement failed unexpectedly");
        }
    };
    if (!ticket)
        return database->post(std::move(job), page_tag(ctx.page));
    if (!database->post(std::move(job), ticket_tag(ctx.page, ctx.window_label, *ticket),
                        [answer] { answer->reject(SELECT_ABANDONED); }))
        answer->reject("select number " + std::to_string(*ticket) + " is in use");
}

void SqlService::abandon(const Json& args, Reply reply, const CallContext& ctx) {
    std::string address;
    std::uint64_t ticket = 0;
    try {
        const JsonArgs in = sql_args(args, "abandon");
        address = in.string("db");
        ticket = in.unsigned_number("ticket", A_TICKET);
    } catch (const ArgumentError& e) {
        return reply.reject(e.what());
    }
    auto database = find_open(address);
    if (!database)
        return reply.reject(not_loaded(address));
    reply.resolve(database->abandon(ticket_tag(ctx.page, ctx.window_label, ticket)) !=
                  sql::Connection::Abandoned::none);
}

void SqlService::close(const Json& args, Reply reply) {
    std::optional<std::string> address;
    try {
        address = sql_args(args, "close").optional_string("db");
    } catch (const ArgumentError& e) {
        return reply.reject(e.what());
    }
    std::vector<std::shared_ptr<sql::Connection>> closing;
    {
        std::lock_guard lock(m_mutex);
        if (address) {
            auto it = m_open.find(*address);
            if (it == m_open.end())
                return reply.reject(not_loaded(*address));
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
    WorkerPool::shared().submit(
        [closing = std::move(closing), answer = std::make_shared<Reply>(std::move(reply))]() mutable {
            closing.clear();
            answer->resolve(true);
        });
}

void SqlService::on_page_ended(std::uint64_t page) {
    if (page + 1 > m_live_page->load())
        m_live_page->store(page + 1);
    std::vector<std::shared_ptr<sql::Connection>> open;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [address, database] : m_open)
            open.push_back(database);
    }
    // In the connection's order: what the page sent before it went runs (a
    // COMMIT it sent still commits), then its transaction is rolled back and
    // what it set on the connection goes with it, and only then does the next
    // page's first statement run.
    for (const auto& database : open)
        database->abandon_all_and_renew(page_tag(page));
}

void SqlService::on_exit() {
    std::map<std::string, std::shared_ptr<sql::Connection>> open;
    {
        std::lock_guard lock(m_mutex);
        open.swap(m_open);
    }
    open.clear();
}

std::unique_ptr<SqlService> make_sql_service(std::vector<Migration> migrations, SqlLimits limits) {
    auto service = std::make_unique<SqlService>(limits);
    service->add_migrations(DATABASE_NAME, std::move(migrations));
    return service;
}

} // namespace corvane::shell
