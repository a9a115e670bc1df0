// Guide benchmark driver: makes a realistic XMLTV file and times fetch_epg and range pages over it.
#include "commands/epg/epg_commands.hpp"
#include "config/path_glob.hpp"
#include "config/scopes.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Together with the next constant this gives 2000 * 52 = 104,000 programmes in a generated file.
constexpr int CHANNELS = 2000;
constexpr int PROGRAMMES_PER_CHANNEL = 52; // about a week of long programmes

// The words go into the XML unescaped, both as element text and as attribute values, so the
// ampersand must stand here as an entity. The accented words are spelled as UTF-8 bytes to match
// the declared encoding.
const char* WORDS[] = {
    "the",    "night",    "of",         "a",       "city",     "river",       "story",         "family",
    "secret", "match",    "final",      "journey", "world",    "news",        "weather",       "kitchen",
    "garden", "police",   "doctor",     "island",  "mountain", "history",     "live",          "special",
    "season", "great",    "little",     "old",     "new",      "caf\xc3\xa9", "f\xc3\xbctbol", "d\xc3\xa9j\xc3\xa0",
    "&amp;",  "champion", "documentary"};

// Joins count random words with single spaces; a count of zero gives an empty string. Each word
// takes one draw from the shared generator, so changing a count here shifts all the random values
// that follow in the file.
std::string words(std::mt19937& rng, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        if (i)
            out += ' ';
        out += WORDS[rng() % (sizeof WORDS / sizeof *WORDS)];
    }
    return out;
}

// Counts from 1 January 2024 at a fixed +0100 offset. Minute 1530 is day 1 with 90 minutes left,
// which gives "20240102013000 +0100". The day wraps after 28, so the two-digit day is valid for
// any minute that is not negative.
std::string stamp(long long minutes_from_start) {
    const int day = static_cast<int>(minutes_from_start / 1440 % 28),
              rest = static_cast<int>(minutes_from_start % 1440);
    char buf[64];
    std::snprintf(buf, sizeof buf, "202401%02d%02d%02d00 +0100", 1 + day, rest / 60, rest % 60);
    return buf;
}

// From a given start (Unix seconds) the times run on in UTC, so the guide can sit around now.
std::string stamp_from(long long start_seconds, long long minutes_from_start) {
    // The minutes become seconds on top of the start: 1704067200 with 90 minutes gives
    // "20240101013000 +0000".
    const std::time_t at = static_cast<std::time_t>(start_seconds + minutes_from_start * 60);
    std::tm tm{};
    gmtime_r(&at, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S +0000", &tm);
    return buf;
}

// Writes all the channels first and then the programmes channel by channel. A negative start,
// which is the default, selects the fixed January 2024 dates of stamp(); any other value is taken
// as Unix seconds.
int generate(const char* path, long long start_seconds = -1) {
    const auto when = [start_seconds](long long minutes) {
        return start_seconds < 0 ? stamp(minutes) : stamp_from(start_seconds, minutes);
    };
    // The fixed seed makes the file repeatable: the same start always gives the same words,
    // lengths and numbers, so timings of separate runs compare like with like.
    std::mt19937 rng(7);
    std::ofstream out(path, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n"
           "<tv generator-info-name=\"corvane-bench\" source-info-name=\"bench\">\n";
    for (int c = 0; c < CHANNELS; ++c) {
        out << "  <channel id=\"ch" << c << ".bench\">\n    <display-name lang=\"en\">Channel " << c << " "
            << words(rng, 1) << "</display-name>\n    <display-name>" << c << "</display-name>\n"
            << "    <icon src=\"http://img.example/logos/" << c << ".png\" width=\"200\" height=\"200\"/>\n"
            << "    <url>http://tv.example/" << c << "</url>\n  </channel>\n";
    }
    for (int c = 0; c < CHANNELS; ++c) {
        // The time starts again from zero for each channel, so the channels' schedules lie side by
        // side over the same days.
        long long at = 0;
        for (int p = 0; p < PROGRAMMES_PER_CHANNEL; ++p) {
            // One of six lengths, from 60 to 210 minutes in steps of 30.
            const long long length = 60 + 30 * (rng() % 6);
            out << "  <programme start=\"" << when(at) << "\" stop=\"" << when(at + length) << "\" channel=\"ch" << c
                << ".bench\">\n"
                << "    <title lang=\"en\">" << words(rng, 3) << "</title>\n"
                << "    <desc lang=\"en\">" << words(rng, 14 + static_cast<int>(rng() % 16)) << "</desc>\n"
                << "    <credits>\n      <director>" << words(rng, 2) << "</director>\n"
                << "      <actor role=\"" << words(rng, 1) << "\">" << words(rng, 2) << "</actor>\n"
                << "      <actor role=\"" << words(rng, 1) << "\" guest=\"yes\">" << words(rng, 2) << "</actor>\n"
                << "      <writer>" << words(rng, 2) << "</writer>\n    </credits>\n"
                << "    <date>20" << 10 + rng() % 14 << "</date>\n"
                << "    <category lang=\"en\">" << words(rng, 1) << "</category>\n"
                << "    <category lang=\"en\">" << words(rng, 1) << "</category>\n"
                << "    <length units=\"minutes\">" << length << "</length>\n"
                << "    <icon src=\"http://img.example/p/" << c << "/" << p << ".jpg\" width=\"640\" height=\"360\"/>\n"
                << "    <episode-num system=\"xmltv_ns\">" << rng() % 9 << "." << rng() % 20 << ".0/1</episode-num>\n"
                << "    <episode-num system=\"onscreen\">S" << rng() % 9 << "E" << rng() % 20 << "</episode-num>\n"
                << "    <audio present=\"yes\"><stereo>stereo</stereo></audio>\n"
                << (p % 3 == 0 ? "    <new/>\n" : "    <previously-shown start=\"20231201000000 +0000\"/>\n")
                << "    <rating system=\"VCHIP\"><value>TV-PG</value></rating>\n"
                << "    <star-rating><value>" << rng() % 5 << "/5</value></star-rating>\n"
                << "  </programme>\n";
            // The next programme starts exactly where this one stops, so a channel has neither
            // gaps nor overlaps.
            at += length;
        }
    }
    out << "</tv>\n";
    // A stream stays in its failed state, so a file that could not be opened, or a write that
    // failed earlier, shows up here as status 1.
    return out ? 0 : 1;
}

// The guide reads a local file only where a file scope admits it, as in the program. The
// bench's scope admits its own folder of generated files (EPG_BENCH_DIR) and nothing else.
corvane::epg::FetchSettings bench_settings() {
    namespace config = corvane::config;
    // An unset variable and an empty one both fall back to the default folder.
    const char* dir = std::getenv("EPG_BENCH_DIR");
    const std::filesystem::path folder = std::filesystem::absolute(dir && *dir ? dir : "/tmp/epg-bench");
    // The reader checks the file's path with its links followed, so the entry names the folder's real place.
    const std::string real = config::follow_links(folder.lexically_normal().string()).value_or(folder.string());
    config::BaseDirs dirs;
    if (const char* home = std::getenv("HOME"))
        dirs.home = home;
    const config::ScopeLists lists{{corvane::Json{{"path", (std::filesystem::path(real) / "**").string()}}}, {}};
    corvane::epg::FetchSettings settings;
    // The lambda holds its own PathScope, built once here rather than at each check.
    settings.file_readable = [scope = config::PathScope(lists, dirs)](const std::string& resolved) {
        return scope.admits(resolved);
    };
    return settings;
}

// On Linux this is the peak in kilobytes since the process began. It never falls, so it shows the
// highest point of a load even when the memory has been given back since.
long maxrss_kb() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

// Times one load into an empty store. Setting up the store and the scope stays outside the clock,
// and the peak is read while the store still holds the guide.
int fetch(const std::string& url) {
    corvane::epg::GuideStore store;
    const corvane::epg::GuideCommands bodies(store, bench_settings());
    const auto t0 = Clock::now();
    bodies.fetch_epg({url});
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("{\"seconds\":%.4f,\"maxrss_kb\":%ld}\n", seconds, maxrss_kb());
    return 0;
}

// Finds the line "VmRSS:   123456 kB" and reads the number after the six characters of the label;
// atol skips the blanks before it and stops at the unit. Unlike maxrss_kb() this is the present
// size and can fall. Returns -1 when there is no such line.
long resident_kb() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// Loads the guide `times` times, each on a worker of its own that stays alive
// afterwards, as the command pool's workers do; prints the resident memory
// after each load.
int reload(const std::string& url, int times) {
    corvane::epg::GuideStore store;
    const corvane::epg::GuideCommands bodies(store, bench_settings());
    std::mutex mutex;
    std::condition_variable parked;
    bool finished = false;
    std::vector<std::thread> workers;
    std::printf("{\"rss_mb_after_each_load\":[");
    for (int i = 0; i < times; ++i) {
        // The future is taken before the promise moves into the worker's lambda, which then owns
        // it. The lambda is mutable because set_value() changes the promise.
        std::promise<void> loaded;
        auto done = loaded.get_future();
        workers.emplace_back([&, loaded = std::move(loaded)]() mutable {
            bodies.fetch_epg({url});
            loaded.set_value();
            // Parks the worker so that its stack and thread-local state still count in the later
            // readings. The condition is checked under the lock, so a worker that arrives after
            // the notification sees finished and does not sleep.
            std::unique_lock lock(mutex);
            parked.wait(lock, [&] { return finished; });
        });
        // Waits for this load before reading the memory and starting the next worker, so the loads
        // do not overlap.
        done.wait();
        std::printf("%s%.1f", i ? "," : "", resident_kb() / 1024.0);
        std::fflush(stdout);
    }
    std::printf("],\"maxrss_kb\":%ld}\n", maxrss_kb());
    {
        // Setting the flag under the mutex closes the gap between a worker's check and its sleep;
        // without it the notification could fall in between and the join would hang.
        std::lock_guard lock(mutex);
        finished = true;
    }
    parked.notify_all();
    // The workers use the mutex, the condition and the store by reference, so they must end before
    // these locals do. A std::thread destroyed while still joinable would also end the process.
    for (auto& worker : workers)
        worker.join();
    return 0;
}

// One name per line, in file order. An empty line counts as an empty name, and a file that cannot
// be opened gives an empty list.
std::vector<std::string> read_names(const std::string& names_file) {
    std::vector<std::string> names;
    std::ifstream in(names_file);
    for (std::string line; std::getline(in, line);)
        names.push_back(line);
    return names;
}

int range(const std::string& url, const std::string& names_file) {
    corvane::epg::GuideStore store;
    const corvane::epg::GuideCommands bodies(store, bench_settings());
    bodies.fetch_epg({url});
    const std::vector<std::string> names = read_names(names_file);

    // The printed progress lines would dominate the timing on a terminal.
    std::ostringstream sink;
    // Diverts what the queries print through std::cout into memory. The stream's own buffer must
    // be put back before sink goes out of scope, and before the results are printed.
    auto* old = std::cout.rdbuf(sink.rdbuf());
    std::vector<double> ms;
    std::size_t rows = 0, programmes = 0;
    // An odd number of rounds gives a true middle value. The offset cycles through 0, 50 and so on
    // to 450; the last round, i = 40, is at offset 0 again, so the rows and programmes printed are
    // those of the first page.
    for (int i = 0; i < 41; ++i) {
        const auto t0 = Clock::now();
        // The range is 3 January 2024, which falls inside a guide generated without a start time.
        const corvane::Json page = bodies.get_epg_by_range(corvane::EpgRangeArgs{
            "20240103000000 +0000", "20240104000000 +0000", static_cast<std::uint64_t>(i % 10) * 50, 50, names});
        // Writing the page out as text belongs to the timed work, as an answer has to be
        // serialised to be sent.
        const std::string text = page.dump();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        rows = page.size();
        programmes = 0;
        for (const auto& row : page)
            programmes += row["programs"].size();
        // Empties the captured output outside the clock, so it does not pile up over the rounds.
        sink.str("");
    }
    std::cout.rdbuf(old);
    // Sorting puts the median of the 41 times at index 20.
    std::sort(ms.begin(), ms.end());
    std::printf("{\"median_ms\":%.3f,\"rows\":%zu,\"programmes\":%zu,\"names\":%zu}\n", ms[ms.size() / 2], rows,
                programmes, names.size());
    return 0;
}

// Every page of `limit` rows of one range, as the guide grid asks for them: prints the time of
// each query (answer written out included) and writes the answers, one JSON array per line, to `out`.
int pages(const std::string& url, const std::string& names_file, const std::string& start, const std::string& end,
          std::uint64_t limit, const std::string& out_file) {
    corvane::epg::GuideStore store;
    const corvane::epg::GuideCommands bodies(store, bench_settings());
    bodies.fetch_epg({url});
    const std::vector<std::string> names = read_names(names_file);

    std::ofstream out(out_file, std::ios::binary);
    std::ostringstream sink;
    auto* old = std::cout.rdbuf(sink.rdbuf());
    std::vector<double> ms;
    std::size_t programmes = 0;
    // Steps through the names a page at a time: 120 names with a limit of 50 give offsets 0, 50
    // and 100, the last with 20 names left. An empty name list asks for no page.
    for (std::uint64_t skip = 0; skip < names.size(); skip += limit) {
        const auto t0 = Clock::now();
        const corvane::Json page = bodies.get_epg_by_range(corvane::EpgRangeArgs{start, end, skip, limit, names});
        const std::string text = page.dump();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        // Adds up over all the pages, where range() keeps the count of its last page. The counting
        // and the file write come after the time is taken.
        for (const auto& row : page)
            programmes += row["programs"].size();
        out << text << '\n';
        sink.str("");
    }
    std::cout.rdbuf(old);
    std::printf("{\"pages\":%zu,\"programmes\":%zu,\"ms\":[", ms.size(), programmes);
    for (std::size_t i = 0; i < ms.size(); ++i)
        std::printf("%s%.3f", i ? "," : "", ms[i]);
    std::printf("]}\n");
    // A failure to open or write the answer file is reported through the status; the timings have
    // been printed by then.
    return out ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    // A mode is taken only with its exact number of arguments; anything else falls through to the
    // usage text and status 2. An exception that reaches this thread, such as one from a failed
    // load, becomes a message and status 1.
    try {
        if (mode == "generate" && argc == 3)
            return generate(argv[2]);
        if (mode == "generate" && argc == 4)
            return generate(argv[2], std::atoll(argv[3]));
        if (mode == "pages" && argc == 8)
            return pages(argv[2], argv[3], argv[4], argv[5], std::strtoull(argv[6], nullptr, 10), argv[7]);
        if (mode == "fetch" && argc == 3)
            return fetch(argv[2]);
        if (mode == "range" && argc == 4)
            return range(argv[2], argv[3]);
        if (mode == "reload" && argc == 4)
            return reload(argv[2], std::atoi(argv[3]));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: epg_bench generate FILE [START_UNIX_SECONDS] | fetch URL | range URL NAMES_FILE | "
                         "reload URL TIMES | pages URL NAMES_FILE START END LIMIT OUT\n");
    return 2;
}
