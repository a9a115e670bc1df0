// An HTTP server on 127.0.0.1 for one test: a free port taken on construction,
// routes added before start(), served on its own thread until stop().
#pragma once

#include <string>
#include <string_view>
#include <thread>

#include <httplib.h>

namespace corvane::test {

class LoopbackServer {
public:
    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Routes and settings; change them only before start().
    httplib::Server* operator->() { return &m_server; }

    // Serves on a thread of its own; returns once the server accepts.
    void start();
    // Stops serving and waits for the server's thread; safe to call twice.
    void stop();

    int port() const { return m_port; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    std::string url(std::string_view path) const { return base() + std::string(path); }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

} // namespace corvane::test
