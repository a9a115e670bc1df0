#include "channel/command_dispatcher.hpp"

#include <thread>

#include "channel/command_error.hpp"
#include "channel/worker_pool.hpp"

#include <string>

namespace corvane {

namespace {

// An empty body is a command whose part of the host has not landed yet.
template <typename Fn>
const Fn& body(const Fn& fn) {
    if (!fn)
        throw CommandError(NOT_AVAILABLE);
    return fn;
}

} // namespace

// Arguments are decoded before the body is looked at, so a call with bad
// arguments is rejected with the decoding text even while the body is missing.
const CommandDispatcher::Entry CommandDispatcher::ENTRIES[] = {
    {"fetch_epg", true, false,
     [](const State& s, const CallPayload& p) {
         auto urls = decode_fetch_epg(p);
         return body(s.bodies.fetch_epg)(urls);
     }},
    {"get_channel_programs", true, false,
     [](const State& s, const CallPayload& p) {
         auto channel_id = decode_get_channel_programs(p);
         return body(s.bodies.get_channel_programs)(channel_id);
     }},
    {"get_epg_by_range", true, false,
     [](const State& s, const CallPayload& p) {
         auto args = decode_get_epg_by_range(p);
         return body(s.bodies.get_epg_by_range)(args);
     }},
    {"download_content", true, false,
     [](const State& s, const CallPayload& p) {
         auto args = decode_download_content(p);
         return body(s.bodies.download_content)(args, s.events);
     }},
    {"cancel_download", true, false,
     [](const State& s, const CallPayload& p) {
         auto id = decode_cancel_download(p);
         return body(s.bodies.cancel_download)(id);
     }},
    {"delete_file", true, false,
     [](const State& s, const CallPayload& p) {
         auto path = decode_delete_file(p);
         return body(s.bodies.delete_file)(path);
     }},
    {"get_downloads_folder", false, false,
     [](const State& s, const CallPayload&) { return body(s.bodies.get_downloads_folder)(); }},
    {"open_file", true, false,
     [](const State& s, const CallPayload& p) {
         auto path = decode_open_file(p);
         return body(s.bodies.open_file)(path);
     }},
    {"open_downloads_folder", true, false,
     [](const State& s, const CallPayload& p) {
         auto path = decode_open_downloads_folder(p);
         return body(s.bodies.open_downloads_folder)(path);
     }},
    {"open_in_mpv", true, false,
     [](const State& s, const CallPayload& p) {
         auto args = decode_open_in_mpv(p);
         return body(s.bodies.open_in_mpv)(args, s.events);
     }},
    {"open_in_vlc", true, false,
     [](const State& s, const CallPayload& p) {
         auto args = decode_open_in_vlc(p);
         return body(s.bodies.open_in_vlc)(args, s.events);
     }},
    {"check_player_installed", true, false,
     [](const State& s, const CallPayload& p) {
         auto player = decode_check_player_installed(p);
         return body(s.bodies.check_player_installed)(player);
     }},
    {"download_player", true, false,
     [](const State& s, const CallPayload& p) {
         auto player = decode_download_player(p);
         return body(s.bodies.download_player)(player, s.events);
     }},
    {"close_mpv_process", true, false,
     [](const State& s, const CallPayload& p) {
         auto process_id = decode_close_mpv_process(p);
         return body(s.bodies.close_mpv_process)(process_id, s.events);
     }},
    {"get_active_mpv_processes", false, true,
     [](const State& s, const CallPayload&) { return body(s.bodies.get_active_mpv_processes)(); }},
    {"set_fullscreen", true, true,
     [](const State& s, const CallPayload& p) {
         auto fullscreen = decode_set_fullscreen(p);
         return body(s.bodies.set_fullscreen)(fullscreen, s.window);
     }},
    {"is_fullscreen", false, true,
     [](const State& s, const CallPayload&) { return body(s.bodies.is_fullscreen)(s.window); }},
};

CommandDispatcher::CommandDispatcher(CommandBodies bodies, EventSink& events, WindowControl& window)
    : m_state(std::make_shared<const State>(State{std::move(bodies), events, window})) {}

const CommandDispatcher::Entry* CommandDispatcher::find(std::string_view name) {
    for (const auto& entry : ENTRIES)
        if (entry.name == name)
            return &entry;
    return nullptr;
}

bool CommandDispatcher::knows(std::string_view name) { return find(name) != nullptr; }

Json CommandDispatcher::invoke(std::string_view name, const CallPayload& payload) const {
    const Entry* entry = find(name);
    if (!entry)
        throw CommandError("Command " + std::string(name) + " not found");
    return entry->run(*m_state, payload);
}

bool CommandDispatcher::dispatch(std::string_view name, CallPayload payload, Reply& reply) {
    const Entry* entry = find(name);
    if (!entry)
        return false;
    if (!entry->reads_payload)
        payload = CallPayload(Json());
    // std::function wants a copyable callable; the reply itself moves once.
    auto answer = std::make_shared<Reply>(std::move(reply));
    auto task = [state = m_state, entry, answer, payload = std::move(payload)]() {
        try {
            Json result = entry->run(*state, payload);
            // Text a body copied from the system may not be valid UTF-8;
            // replacing such bytes beats failing a call that succeeded.
            answer->resolve_json(result.dump(-1, ' ', false, Json::error_handler_t::replace));
        } catch (const std::exception& e) {
            answer->reject(e.what());
        } catch (...) {
            answer->reject(UNEXPECTED_FAILURE);
        }
    };
    if (entry->on_caller) {
        task();
        return true;
    }
    // A download lasts as long as the film: it gets a thread of its own so
    // it never holds one of the pool's workers.
    if (name == "download_content") {
        std::thread(std::move(task)).detach();
        return true;
    }
    WorkerPool::shared().submit(std::move(task));
    return true;
}

} // namespace corvane
