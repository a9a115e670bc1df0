/*
 * Queues work on the GLib main loop from other threads. Each callable moves to the heap and the
 * loop owns it from then on, while a waiting caller gets the outcome or exception through a
 * promise. mark_main_thread must run first, on the thread that runs the loop, because the inline
 * shortcut compares against the id it stores.
 */
#include "channel/main_thread.hpp"

#include <exception>
#include <future>
#include <memory>
#include <thread>

#include <glib.h>

namespace corvane {

namespace {

std::thread::id g_main_thread_id;

gboolean run_once(gpointer data) {
    auto* fn = static_cast<std::function<void()>*>(data);
    (*fn)();
    // Removing the source keeps the idle callback from running again and triggers free_callable.
    return G_SOURCE_REMOVE;
}

void free_callable(gpointer data) {
    // Adopted back so the callable is freed even when the loop never ran it.
    std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(data));
}

} // namespace

void mark_main_thread() { g_main_thread_id = std::this_thread::get_id(); }

bool on_main_thread() { return std::this_thread::get_id() == g_main_thread_id; }

void post_to_main(std::function<void()> fn) {
    auto holder = std::make_unique<std::function<void()>>(std::move(fn));
    g_idle_add_full(G_PRIORITY_HIGH_IDLE, run_once, holder.release(), free_callable);
}

void run_on_main_and_wait(const std::function<void()>& fn) {
    if (on_main_thread()) {
        fn();
        return;
    }
    auto done = std::make_shared<std::promise<void>>();
    auto result = done->get_future();
    post_to_main([fn, done] {
        try {
            fn();
            done->set_value();
        } catch (...) {
            done->set_exception(std::current_exception());
        }
    });
    result.get();
}

} // namespace corvane
