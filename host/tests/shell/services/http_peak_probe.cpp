// Fetches one body of the given size from a loopback server through the HTTP
// service, reads it as the page does ("base64": fetch_read_body's JSON text;
// "file": the memory file the page maps), and prints
// "baseline_kib peak_kib peak_with_files_kib answer_bytes": resident memory
// before and at the peak, and the largest sum of resident memory and memory
// files seen while it ran (answer_bytes 0 when the request failed, its text on
// stderr).
#include "shell/services/http.hpp"
#include "support/files.hpp"
#include "support/loopback_server.hpp"
#include "support/recording_sink.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iostream>
#include <string>
#include <thread>

namespace {

using namespace corvane;

// The service's answer as text, unparsed, as the shell hands it on.
std::pair<bool, std::string> call(shell::HostService& service, const std::string& command, Json args) {
    static test::NullSink events;
    std::promise<std::pair<bool, std::string>> answer;
    auto future = answer.get_future();
    Reply reply([&answer](bool ok, std::string text) { answer.set_value({ok, std::move(text)}); });
    shell::CallContext ctx{"main", events, nullptr};
    service.handle(command, std::move(args), reply, ctx);
    return future.get();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    const std::size_t size = std::stoull(argv[1]);
    const std::string mode = argv[2];
    test::LoopbackServer server;
    server->Get("/body", [size](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(size, "application/octet-stream",
                                 [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                     static const std::string piece(64 * 1024, 'z');
                                     (void)offset;
                                     return sink.write(piece.data(), std::min(length, piece.size()));
                                 });
    });
    server.start();

    shell::HttpService http;
    const long baseline = test::status_kib("VmRSS:");
    std::atomic<bool> done{false};
    std::atomic<long> peak_with_files{0};
    std::thread sampler([&] {
        while (!done) {
            const long now = test::status_kib("VmRSS:") + test::memory_files().kib;
            if (now > peak_with_files)
                peak_with_files = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    auto made = call(http, "fetch", Json{{"url", server.url("/body")}});
    auto sent = call(http, "fetch_send", Json{{"rid", Json::parse(made.second)}});
    std::size_t answer_bytes = 0;
    if (!sent.first) {
        std::cerr << sent.second << "\n";
    } else if (mode == "file") {
        auto file = http.call_file("fetch_read_body", Json{{"rid", Json::parse(made.second)}});
        answer_bytes = file ? static_cast<std::size_t>(file->size()) : 0;
    } else {
        auto body = call(http, "fetch_read_body", Json{{"rid", Json::parse(made.second)}});
        answer_bytes = body.first ? body.second.size() : 0;
    }
    done = true;
    sampler.join();
    std::cout << baseline << " " << test::status_kib("VmHWM:") << " " << peak_with_files << " " << answer_bytes
              << std::endl;
    return 0;
}
