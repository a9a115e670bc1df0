/*
 * Runs queued tasks on a fixed set of threads, started oldest first. One mutex guards the queue
 * and the stop flag, and the destructor returns only after the workers have drained the queue.
 */
#include "channel/worker_pool.hpp"

#include <algorithm>

namespace corvane {

WorkerPool::WorkerPool(std::size_t threads) {
    for (std::size_t i = 0; i < threads; ++i)
        m_threads.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (auto& t : m_threads)
        t.join();
}

void WorkerPool::submit(std::function<void()> task) {
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

void WorkerPool::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
            if (m_stopping && m_tasks.empty())
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        // The lock is released by now, so a long task holds up neither submit nor other workers.
        task();
    }
}

// With 1 reported core the size is max(4, 2) = 4, with 8 it is 16, and an unknown count of 0 gives
// 4.
WorkerPool& WorkerPool::shared() {
    // Commands that wait on programs (player checks) occupy a worker each, so
    // keep a few more than the core count.
    static WorkerPool pool(std::max(4u, std::thread::hardware_concurrency() * 2));
    return pool;
}

} // namespace corvane
