/*
 * Finds the function registered for a command name and turns what it returns or throws into the
 * reply. The add functions fill one table, and how an entry is filled decides where handle runs
 * it: a main function takes the reply over, a quick one answers before handle returns, and the
 * rest are queued on the shared pool. Nothing locks the table, so commands must not be added while
 * another thread is in handle.
 */
#include "shell/host_service.hpp"

#include "channel/worker_pool.hpp"
#include "core/json_text.hpp"

#include <memory>

namespace corvane::shell {

void TableService::add_worker(std::string command, WorkerCommand fn) {
    add_worker_text(std::move(command),
                    [fn = std::move(fn)](const Json& args, CallContext& ctx) { return json_text(fn(args, ctx)); });
}

void TableService::add_worker_text(std::string command, WorkerTextCommand fn) {
    m_commands[std::move(command)] = Entry{std::move(fn), {}};
}

void TableService::add_quick(std::string command, WorkerCommand fn) {
    m_commands[std::move(command)] =
        Entry{[fn = std::move(fn)](const Json& args, CallContext& ctx) { return json_text(fn(args, ctx)); }, {}, true};
}

void TableService::add_main(std::string command, MainCommand fn) {
    m_commands[std::move(command)] = Entry{{}, std::move(fn)};
}

bool TableService::handle(std::string_view command, Json args, Reply& reply, CallContext& ctx) {
    auto it = m_commands.find(command);
    // The reply is left untouched here, so the caller can still answer an unknown command.
    if (it == m_commands.end())
        return false;
    if (it->second.main) {
        it->second.main(args, std::move(reply), ctx);
        return true;
    }
    auto run = [](const WorkerTextCommand& fn, const Json& args, Reply& reply, CallContext& context) {
        try {
            reply.resolve_json(fn(args, context));
        } catch (const std::exception& e) {
            reply.reject(e.what());
        } catch (...) {
            reply.reject("unknown error");
        }
    };
    if (it->second.quick) {
        run(it->second.worker, args, reply, ctx);
        return true;
    }
    // The context outlives the call only by value.
    auto task = [run, fn = it->second.worker, args = std::move(args), reply = std::make_shared<Reply>(std::move(reply)),
                 label = ctx.window_label, events = &ctx.events, window = ctx.window, page = ctx.page]() mutable {
        // The event sink travels as a pointer, not a copy, so it has to outlive every queued task.
        CallContext worker_ctx{label, *events, window, page};
        run(fn, args, *reply, worker_ctx);
    };
    WorkerPool::shared().submit(std::move(task));
    return true;
}

} // namespace corvane::shell
