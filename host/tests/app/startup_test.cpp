// How a failed start ends: status 101, one line saying why whatever threw, and the same shown to the user.
#include "app/startup_guard.hpp"
#include "core/json.hpp"
#include "shell/host_service.hpp"

#include <filesystem>
#include <functional>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(GuardedStart, EveryFailureEndsWith101AndItsText) {
    struct Case {
        const char* what;
        std::function<int()> start;
        std::string line;
    };
    const Case cases[] = {
        {"our start-up error", []() -> int { throw corvane::shell::StartupError("Failed to setup app: no view"); },
         "Failed to setup app: no view\n"},
        {"a library's exception",
         [] { return static_cast<int>(corvane::Json::parse("[1]").at(0).get<std::string>().size()); },
         "error while running application: [json.exception.type_error.302] type must be string, but is number\n"},
        {"a file-system error", [] { return static_cast<int>(std::filesystem::file_size("/nonexistent/corvane")); },
         "error while running application: filesystem error: cannot get file size: No such file or directory "
         "[/nonexistent/corvane]\n"},
        {"something not an exception", []() -> int { throw 7; }, "error while running application: unknown failure\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ostringstream err;
        std::vector<std::string> shown;
        // The user is shown the same reason, once the line is out.
        const auto notice = [&](const std::string& reason) { shown.push_back(err.str() + "|" + reason); };
        EXPECT_EQ(corvane::guarded_start(c.start, err, notice), 101);
        EXPECT_EQ(err.str(), c.line);
        EXPECT_EQ(shown, std::vector<std::string>{c.line + "|" + c.line.substr(0, c.line.size() - 1)});
    }
    std::ostringstream err;
    bool shown = false;
    EXPECT_EQ(corvane::guarded_start([] { return 0; }, err, [&](const std::string&) { shown = true; }), 0);
    EXPECT_EQ(err.str(), "");
    EXPECT_FALSE(shown);
    // A notice that fails leaves the status and the line as they were.
    EXPECT_EQ(corvane::guarded_start([]() -> int { throw 7; }, err,
                                     [](const std::string&) { throw std::runtime_error("no display"); }),
              101);
    EXPECT_EQ(err.str(), "error while running application: unknown failure\n");
    // Exhausted memory is left to abort the process.
    EXPECT_THROW(corvane::guarded_start([]() -> int { throw std::bad_alloc(); }, err), std::bad_alloc);
}

} // namespace
