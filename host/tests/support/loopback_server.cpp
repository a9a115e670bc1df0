/*
 * Splits serving into binding, done in the constructor so that the port is known before any route
 * or URL is made, and an accept loop that start() runs on a thread and stop() ends and joins.
 */
#include "support/loopback_server.hpp"

#include <chrono>
#include <stdexcept>

namespace corvane::test {

LoopbackServer::LoopbackServer() {
    m_port = m_server.bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("cannot bind a port on 127.0.0.1");
}

LoopbackServer::~LoopbackServer() { stop(); }

void LoopbackServer::start() {
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    // stop() before the loop runs would not reach it, and join would wait forever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!m_server.is_running()) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("the loopback server did not start");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void LoopbackServer::stop() {
    // False before start() and after a first stop(), so the destructor may follow either.
    if (!m_thread.joinable())
        return;
    m_server.stop();
    m_thread.join();
}

} // namespace corvane::test
