// Calls a host service the way the shell does and waits for its answer.
#pragma once

#include "shell/host_service.hpp"
#include "support/recording_sink.hpp"
#include "support/temp_dir.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace corvane::test {

// What a test sees of one call. With `handled` false the service did not take the command and the
// rest keeps its defaults; a call that got no answer in time has `handled` true, `ok` false and an
// empty text.
struct Outcome {
    bool handled = false;
    bool ok = false;
    std::string text; // the rejection text
    Json value;       // the resolved value
};

inline Outcome call(shell::HostService& service, const std::string& command, Json args,
                    std::chrono::seconds wait = std::chrono::seconds(30), std::uint64_t page = 0) {
    static NullSink sink;
    // Shared with the reply's callback, so an answer that arrives after the wait has ended still
    // finds a live promise.
    auto answer = std::make_shared<std::promise<std::pair<bool, std::string>>>();
    auto future = answer->get_future();
    Reply reply([answer](bool ok, std::string text) { answer->set_value({ok, std::move(text)}); });
    shell::CallContext ctx{"main", sink, nullptr, page};
    Outcome out;
    out.handled = service.handle(command, std::move(args), reply, ctx);
    if (!out.handled)
        return out;
    if (future.wait_for(wait) != std::future_status::ready) {
        ADD_FAILURE() << command << " gave no answer";
        return out;
    }
    auto [ok, text] = future.get();
    out.ok = ok;
    if (ok)
        out.value = Json::parse(text);
    else
        out.text = text;
    return out;
}

// Builds the folder layout under `root` and creates the four folders, so that a test can put files
// in them at once.
inline shell::AppPaths paths_under(const std::filesystem::path& root) {
    shell::AppPaths paths;
    paths.config_dir = root / "config" / shell::APP_IDENTIFIER;
    paths.data_dir = root / "data" / shell::APP_IDENTIFIER;
    paths.download_dir = root / "Downloads";
    paths.resource_dir = root / "bin";
    for (const auto* dir : {&paths.config_dir, &paths.data_dir, &paths.download_dir, &paths.resource_dir})
        std::filesystem::create_directories(*dir);
    return paths;
}

} // namespace corvane::test
