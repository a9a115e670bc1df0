#include "shell/services/process.hpp"

#include "shell/application.hpp"
#include "shell/services/service_args.hpp"

#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace corvane::shell {

namespace {

// The arguments of this run, kept for the re-exec at exit.
std::vector<std::string>& restart_arguments() {
    static std::vector<std::string> args;
    return args;
}

bool& restart_requested() {
    static bool requested = false;
    return requested;
}

} // namespace

void relaunch_if_requested() {
    if (!restart_requested())
        return;
    auto& args = restart_arguments();
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv("/proc/self/exe", argv.data());
    // exec failed: the program simply ends.
}

ProcessService::ProcessService() : TableService("process") {
    add_main("exit", [this](const Json& args, Reply reply, CallContext&) {
        int code = 0;
        if (args.is_object() && args.contains("code")) {
            if (!args["code"].is_number_integer() || args["code"].get<long long>() < INT_MIN ||
                args["code"].get<long long>() > INT_MAX) {
                reply.reject(invalid_args("code", "exit", "expected a 32-bit integer").what());
                return;
            }
            code = args["code"].get<int>();
        }
        reply.resolve(nullptr);
        if (m_app)
            m_app->quit(code);
        else
            std::exit(code);
    });
    add_main("restart", [this](const Json&, Reply reply, CallContext&) {
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto& args = restart_arguments();
        args.clear();
        for (std::size_t pos = 0; pos < all.size();) {
            auto end = all.find('\0', pos);
            if (end == std::string::npos)
                end = all.size();
            args.push_back(all.substr(pos, end - pos));
            pos = end + 1;
        }
        if (args.empty())
            args.push_back("corvane-player");
        // The new instance starts at the end of main, once this one has
        // closed its window and let every service finish (the database, the
        // window state).
        restart_requested() = true;
        reply.resolve(nullptr);
        if (m_app)
            m_app->quit(0);
    });
}

} // namespace corvane::shell
