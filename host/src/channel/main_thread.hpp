// Hops from any thread to the GTK main thread.
#pragma once

#include <functional>

namespace corvane {

// Runs fn on the main loop soon; fn is freed even if the loop never runs it.
// Never call with a lock held that fn or the main thread may take.
void post_to_main(std::function<void()> fn);

// Runs fn on the main thread and waits for it; runs inline when already there.
// Exceptions thrown by fn are rethrown in the caller.
void run_on_main_and_wait(const std::function<void()>& fn);

// Whether the calling thread is the one that called mark_main_thread().
bool on_main_thread();
void mark_main_thread();

} // namespace corvane
