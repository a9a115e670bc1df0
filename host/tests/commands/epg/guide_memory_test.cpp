// Memory after repeated guide loads; a process of its own, so the figures are the loads' alone.
#include "commands/epg/epg_commands.hpp"
#include "commands/epg/guide_store.hpp"
#include "support/temp_dir.hpp"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

namespace corvane::epg {
namespace {

// Writes a large XMLTV guide into a temporary directory and loads it six times through
// GuideCommands, each time on a new thread, reading the process's resident size from /proc after
// each load. The loads run one after another, and each worker then stays blocked until all six
// readings are taken. The test passes when the last reading is at most 1.3 times the first.
long resident_kib() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    // Reached when the status file can't be opened or has no VmRSS line. The test rejects this
    // value before it compares the readings.
    return -1;
}

// About 40 MB: every programme carries credits, categories and episode numbers,
// so a load allocates many small pieces that outlive one parse step.
void write_guide(const std::filesystem::path& file) {
    std::ofstream out(file, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n";
    constexpr int CHANNELS = 600, PROGRAMMES = 50;
    for (int c = 0; c < CHANNELS; ++c)
        out << "<channel id=\"c" << c << "\"><display-name>Channel " << c << "</display-name>"
            << "<icon src=\"http://img.example/" << c << ".png\"/></channel>\n";
    for (int c = 0; c < CHANNELS; ++c) {
        for (int p = 0; p < PROGRAMMES; ++p) {
            // With 50 programmes the last one, p = 49, gets hour 1 of day 3, so every start and
            // stop is a valid January date.
            const int hour = p % 24, day = 1 + p / 24;
            char start[32], stop[32];
            std::snprintf(start, sizeof start, "202401%02d%02d0000 +0000", day, hour);
            std::snprintf(stop, sizeof stop, "202401%02d%02d5900 +0000", day, hour);
            out << "<programme start=\"" << start << "\" stop=\"" << stop << "\" channel=\"c" << c << "\">"
                << "<title lang=\"en\">Title " << c << "-" << p << " of the long evening story</title>"
                << "<desc lang=\"en\">A description of programme " << p << " on channel " << c
                << " that runs over a good many words, as real guides do, with names and places in it.</desc>"
                << "<credits><director>D " << p << "</director><actor role=\"r\">A " << c << "</actor>"
                << "<actor>B " << p << "</actor><writer>W</writer></credits>"
                << "<category>News</category><category>Talk " << p % 7 << "</category>"
                << "<episode-num system=\"xmltv_ns\">1." << p << ".0/1</episode-num>"
                << "<rating system=\"VCHIP\"><value>TV-PG</value></rating></programme>\n";
        }
    }
    out << "</tv>\n";
}

TEST(GuideMemory, SixLoadsOnDifferentWorkersStayNearOneLoad) {
    const test::TempDir dir;
    const auto file = dir.path() / "guide.xml";
    write_guide(file);

    GuideStore store;
    FetchSettings settings;
    settings.file_readable = [](const std::string&) { return true; };
    const GuideCommands bodies(store, settings);

    // Each load on a worker of its own that stays alive afterwards, as the
    // pool's workers do, so each keeps its own malloc arena.
    std::mutex mutex;
    std::condition_variable parked;
    bool finished = false;
    std::vector<std::thread> workers;
    std::vector<long> after;
    for (int load = 0; load < 6; ++load) {
        std::promise<void> loaded;
        auto done = loaded.get_future();
        // The promise belongs to one pass of the loop, so it is moved into the worker, and the
        // lambda is mutable because set_value changes the promise.
        workers.emplace_back([&, loaded = std::move(loaded)]() mutable {
            bodies.fetch_epg({"file://" + file.string()});
            loaded.set_value();
            std::unique_lock lock(mutex);
            parked.wait(lock, [&] { return finished; });
        });
        // Waits for the load but not for the thread, so loads never overlap and the reading is
        // taken while the worker is still alive.
        done.wait();
        after.push_back(resident_kib());
    }
    {
        std::lock_guard lock(mutex);
        finished = true;
    }
    parked.notify_all();
    for (auto& worker : workers)
        worker.join();

    // Without this, readings of -1 would pass: -1 * 13 / 10 is -1 in integer arithmetic, and -1 <=
    // -1 holds.
    ASSERT_GT(after.front(), 0);
    std::string figures;
    for (long kib : after)
        figures += std::to_string(kib / 1024) + " MiB ";
    // The multiplication must come first, since 13 / 10 alone is 1 in integers. A first reading of
    // 200000 KiB allows a last one of 260000.
    EXPECT_LE(after.back(), after.front() * 13 / 10) << figures;
}

} // namespace
} // namespace corvane::epg
