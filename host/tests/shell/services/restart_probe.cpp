// A program that asks the process service for a restart once, then reports
// how it was started again: the restart test runs it.
#include "service_test_support.hpp"
#include "shell/services/process.hpp"

#include <cstdlib>
#include <fstream>

int main(int argc, char** argv) {
    using namespace corvane;
    if (argc < 2)
        return 2;
    if (std::getenv("PROBE_RESTARTED")) {
        std::ofstream out(argv[1]);
        for (int i = 1; i < argc; ++i)
            out << argv[i] << "\n";
        return 0;
    }
    ::setenv("PROBE_RESTARTED", "1", 1);
    shell::ProcessService service;
    auto answer = test::call(service, "restart", Json::object());
    // Without a shell the service cannot close a window; the new instance
    // starts on the way out, as in main.
    if (!answer.ok)
        return 3;
    shell::relaunch_if_requested();
    return 4;
}
