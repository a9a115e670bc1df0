// The HTTP client against loopback servers: what it sends, what it answers, and how it stops.
#include "service_test_support.hpp"
#include "shell/services/fs.hpp"
#include "shell/services/http.hpp"
#include "shell/services/sql.hpp"
#include "support/files.hpp"
#include "support/gzip.hpp"
#include "support/loopback_server.hpp"

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace corvane;
using namespace corvane::shell;
using namespace std::chrono_literals;
using test::gzip;

namespace {

// 50 MB whose bytes depend on their position, so a piece lost, doubled or
// moved shows.
constexpr std::size_t LARGE_BODY = 50'000'000;
// The low byte takes bits 13 to 20 of the product, so the first term repeats every 2^21 bytes. The
// exclusive or with the MiB index, at most 47 for this body, tells those repeats apart. Byte 1
// gives 2654435761 >> 13 = 324027, whose low byte is 0xBB.
char large_byte(std::size_t i) { return static_cast<char>((i * 2654435761u >> 13) ^ (i >> 20)); }

// Each test gets its own fixture and so its own server, counters and recorded headers. The
// handlers capture this and run on the server's threads, which is why SetUp registers them before
// the server starts and TearDown stops it before the members go.
class HttpTest : public testing::Test {
protected:
    void SetUp() override {
        server->Get("/hello", [this](const httplib::Request& req, httplib::Response& res) {
            // Written on a server thread without a lock. Tests read these strings only after the
            // send has been answered, or when no request was sent at all.
            seen_cookie = req.get_header_value("Cookie");
            seen_agent = req.get_header_value("X-Client");
            res.status = 201;
            res.set_header("X-Answer", "42");
            res.set_content("{\"ok\":true}", "application/json");
        });
        server->Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.method + ":" + req.body, "text/plain");
        });
        server->Get("/large", [](const httplib::Request&, httplib::Response& res) {
            // The provider is called again and again with the offset reached and the length still
            // to send, so the server never holds the 50 MB whole.
            res.set_content_provider(LARGE_BODY, "application/octet-stream",
                                     [](size_t offset, size_t length, httplib::DataSink& sink) {
                                         // Pieces are 64 KiB until the rest is shorter: after 762
                                         // full pieces, 49,938,432 bytes, the last one is 61,568
                                         // bytes. Writing more than the length left would break
                                         // the announced size.
                                         std::string piece(std::min<size_t>(length, 1 << 16), '\0');
                                         for (std::size_t i = 0; i < piece.size(); ++i)
                                             piece[i] = large_byte(offset + i);
                                         return sink.write(piece.data(), piece.size());
                                     });
        });
        server->Get("/gzip", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Content-Encoding", "gzip");
            // The marker sits behind 5000 equal bytes, so a decoder that stops early loses it and
            // the comparison fails.
            res.set_content(gzip(std::string(5000, 'x') + "#EXTM3U"), "text/plain");
        });
        // The number is how many redirects are still to come: /hop/2 leads to /hop/1, then /hop/0,
        // which answers 200. The last hop repeats the Cookie header it got, so a test can see
        // whether the header survived the redirects.
        server->Get(R"(/hop/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
            const int left = std::stoi(req.matches[1]);
            if (left == 0) {
                res.set_content("arrived:" + req.get_header_value("Cookie"), "text/plain");
                return;
            }
            res.status = 302;
            res.set_header("Location", base() + "/hop/" + std::to_string(left - 1));
        });
        server->Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
            res.status = 301;
            res.set_header("Location", "file:///etc/passwd");
        });
        server->Post("/see-other", [](const httplib::Request&, httplib::Response& res) {
            res.status = 303;
            res.set_header("Location", "/method");
        });
        server->Get("/method", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.method + ":" + req.body, "text/plain");
        });
        // Sends the status, the headers and one byte, then goes silent for up to 5 s. The client
        // is then in the middle of a body, not waiting for a connection or a status.
        server->Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
            // Counted before the body begins, so a test that sees a count above zero knows its
            // request has reached the server.
            ++stalls;
            res.set_chunked_content_provider("text/plain", [this](size_t, httplib::DataSink& sink) {
                sink.write("a", 1);
                nap(5s);
                sink.done();
                return true;
            });
        });
        server->Get("/steady", [this](const httplib::Request&, httplib::Response& res) {
            // The offset counts the bytes already written, one for each call, so the body ends
            // after eight bytes and takes about 8 x 200 ms = 1.6 s.
            res.set_chunked_content_provider("text/plain", [this](size_t offset, httplib::DataSink& sink) {
                if (offset >= 8) {
                    sink.done();
                    return true;
                }
                nap(200ms);
                sink.write("b", 1);
                return true;
            });
        });
        // Any number of bytes, made as they are sent; `served` counts them.
        server->Get(R"(/sized/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
            res.set_content_provider(std::stoull(req.matches[1]), "application/octet-stream",
                                     [this](std::size_t, std::size_t length, httplib::DataSink& sink) {
                                         static const std::string piece(64 * 1024, 's');
                                         const auto n = std::min(length, piece.size());
                                         // Counts what is handed to the sink, before it is known
                                         // whether the client takes it. It adds up over all
                                         // requests of one test.
                                         served += n;
                                         return sink.write(piece.data(), n);
                                     });
        });
        // 64 MiB of zeros in about 64 KiB of gzip.
        server->Get("/bomb", [](const httplib::Request&, httplib::Response& res) {
            // Static, so the 64 MiB are built and packed once, on the first request, and later
            // requests reuse the packed text.
            static const std::string packed = gzip(std::string(std::size_t{64} << 20, '\0'));
            res.set_header("Content-Encoding", "gzip");
            res.set_content(packed, "application/json");
        });
        // Header values in ISO-8859-1, as older servers send them.
        server->Get("/latin1", [](const httplib::Request&, httplib::Response& res) {
            // The literal is split because a hex escape takes every hex digit that follows:
            // without the break, the "a" of "ais" would become part of \xE7.
            res.set_header("Server", "Serveur Fran\xE7"
                                     "ais");
            res.set_header("Content-Disposition", "attachment; filename=\"Programa\xE7\xE3o.m3u\"");
            res.set_header("X-Utf8", "Fran\xC3\xA7"
                                     "ais");
            // Exactly 1 MiB, which a limit of 1 << 20 still admits.
            res.set_content(std::string(1 << 20, '#'), "audio/x-mpegurl");
        });
        // As a proxy, the server sees absolute addresses.
        server->Get(R"(http://proxied\.example/.*)", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("via proxy for " + req.get_header_value("Host"), "text/plain");
        });
        server.start();
    }

    // The flag has to be set before the server stops: a /stall handler may still be in nap, and
    // would otherwise sleep out its 5 s.
    void TearDown() override {
        stopping = true;
        server.stop();
    }

    // Sleeps in steps of 20 ms and looks at the flag before each, so a handler wakes at most about
    // one step after TearDown sets it. Totals are rounded up to a multiple of 20 ms.
    void nap(std::chrono::milliseconds total) {
        for (auto waited = 0ms; waited < total && !stopping; waited += 20ms)
            std::this_thread::sleep_for(20ms);
    }

    std::string base() const { return server.base(); }

    // fetch, then fetch_send; the send outcome, with "rid" from the fetch.
    test::Outcome fetch_and_send(HttpService& http, Json request) {
        // The value of a successful fetch is the bare resource id. A refused fetch is returned as
        // it is, so callers find the error text in the same place whichever of the two steps
        // failed.
        auto made = test::call(http, "fetch", std::move(request));
        if (!made.ok)
            return made;
        return test::call(http, "fetch_send", Json{{"rid", made.value}});
    }

    // Reading uses the resource up, so call this once for each rid; a second call fails the
    // expectation inside it.
    std::string body_of(HttpService& http, const Json& rid) {
        auto body = test::call(http, "fetch_read_body", Json{{"rid", rid}});
        EXPECT_TRUE(body.ok) << body.text;
        // The page's form of the body is a JSON string of base64. Text that does not decode
        // becomes a marker, so the caller's comparison fails with something readable.
        return base64_decode(body.value.get<std::string>()).value_or("<not base64>");
    }

    test::LoopbackServer server;
    std::atomic<bool> stopping{false};
    std::atomic<std::uint64_t> served{0};
    // Requests /stall has taken.
    std::atomic<int> stalls{0};
    std::string seen_cookie, seen_agent;
};

} // namespace

TEST_F(HttpTest, AnswersStatusHeadersAndBodyAndSendsTheCookie) {
    HttpService http;
    // The method is given in lower case, and the GET route still has to match it.
    auto sent = fetch_and_send(http, Json{{"method", "get"},
                                          {"url", base() + "/hello"},
                                          {"headers", {{"Cookie", "mac=00:1A:79:00:00:01"}, {"X-Client", "corvane"}}}});
    ASSERT_TRUE(sent.ok) << sent.text;
    EXPECT_EQ(sent.value["status"], 201);
    EXPECT_EQ(sent.value["statusText"], "Created");
    EXPECT_EQ(sent.value["url"], base() + "/hello");
    bool found = false;
    // Headers come as [name, value] pairs with the name in lower case, so X-Answer is looked for
    // as x-answer.
    for (const auto& h : sent.value["headers"])
        found = found || (h[0] == "x-answer" && h[1] == "42");
    EXPECT_TRUE(found) << sent.value["headers"].dump();
    EXPECT_EQ(seen_cookie, "mac=00:1A:79:00:00:01");
    EXPECT_EQ(seen_agent, "corvane");
    EXPECT_EQ(body_of(http, sent.value["rid"]), "{\"ok\":true}");
    // The body is read once; the resource is gone after it.
    EXPECT_EQ(test::call(http, "fetch_read_body", Json{{"rid", sent.value["rid"]}}).text,
              "resource id " + sent.value["rid"].dump() + " is invalid");

    auto posted = fetch_and_send(http, Json{{"method", "POST"}, {"url", base() + "/echo"}, {"body", "a=1"}});
    ASSERT_TRUE(posted.ok) << posted.text;
    EXPECT_EQ(body_of(http, posted.value["rid"]), "POST:a=1");
}

// Memory files holding a body, open in this process.
int body_files() { return test::memory_files("corvane-body").count; }

TEST_F(HttpTest, HeaderValuesThatAreNotUtf8AreReadAsLatin1) {
    HttpService http;
    auto sent = fetch_and_send(http, Json{{"url", base() + "/latin1"}});
    ASSERT_TRUE(sent.ok) << sent.text;
    Json seen = Json::object();
    for (const auto& h : sent.value["headers"])
        seen[h[0].get<std::string>()] = h[1];
    // Byte E7 is U+00E7 in Latin-1, which UTF-8 writes as C3 A7.
    EXPECT_EQ(seen["server"], "Serveur Fran\xC3\xA7"
                              "ais");
    EXPECT_EQ(seen["content-disposition"], "attachment; filename=\"Programa\xC3\xA7\xC3\xA3o.m3u\"");
    // This value was valid UTF-8 already and must pass unchanged. Reading it as Latin-1 too would
    // turn C3 A7 into C3 83 C2 A7.
    EXPECT_EQ(seen["x-utf8"], "Fran\xC3\xA7"
                              "ais");
    EXPECT_EQ(body_of(http, sent.value["rid"]), std::string(1 << 20, '#'));
}

TEST_F(HttpTest, NoFailedOrFinishedRequestKeepsItsBody) {
    // With this limit the three addresses take different ways out: /latin1 is exactly 1 MiB and
    // succeeds, 2,000,000 bytes pass the limit, and /to-file fails at its redirect.
    HttpService http(HttpTimeouts{}, HttpLimits{1 << 20});
    const int before = body_files();
    // Sent, then answered or failed: after each, the request is gone with its body.
    for (const auto& url : {base() + "/latin1", base() + "/sized/2000000", base() + "/to-file"}) {
        SCOPED_TRACE(url);
        auto made = test::call(http, "fetch", Json{{"url", url}});
        ASSERT_TRUE(made.ok) << made.text;
        auto sent = test::call(http, "fetch_send", Json{{"rid", made.value}});
        // A successful send keeps the body until it is read, so it is read here; after a failed
        // send nothing more is done, and the request must be gone by itself.
        if (sent.ok)
            body_of(http, made.value);
        // Cancel serves as a probe: it would succeed on a resource that still exists, so the
        // invalid id shows that the request was dropped.
        EXPECT_EQ(test::call(http, "fetch_cancel", Json{{"rid", made.value}}).text,
                  "resource id " + made.value.dump() + " is invalid");
        EXPECT_EQ(body_files(), before);
    }
}

TEST_F(HttpTest, HandsTheBodyOverAsBytesOnceItHasArrived) {
    HttpService http;
    auto made = test::call(http, "fetch", Json{{"url", base() + "/gzip"}});
    ASSERT_TRUE(made.ok) << made.text;
    const Json rid{{"rid", made.value}};
    const std::string rid_text = made.value.dump();
    // Turns a thrown error into text, so bodies, errors and an empty result can all be compared as
    // strings.
    auto take = [&]() -> std::string {
        try {
            return http.call_bytes("fetch_read_body", rid).value_or("<no such command>");
        } catch (const std::exception& e) {
            return std::string("error: ") + e.what();
        }
    };
    // Too early: the request stays and can still be sent.
    EXPECT_EQ(take(), "error: request " + rid_text + " has no response yet");
    ASSERT_TRUE(test::call(http, "fetch_send", rid).ok);
    EXPECT_EQ(take(), std::string(5000, 'x') + "#EXTM3U");
    // Taken once, whichever form reads it.
    EXPECT_EQ(take(), "error: resource id " + rid_text + " is invalid");
    EXPECT_EQ(test::call(http, "fetch_read_body", rid).text, "resource id " + rid_text + " is invalid");
    // An empty result, not an error, is the answer for a command that has no form in bytes, even
    // though the rid is already gone.
    EXPECT_FALSE(http.call_bytes("fetch_send", rid));
}

TEST_F(HttpTest, ALargeBodyArrivesByteExactInTheMemoryFileOnce) {
    std::string large(LARGE_BODY, '\0');
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = large_byte(i);
    HttpService http;
    auto sent = fetch_and_send(http, Json{{"url", base() + "/large"}});
    ASSERT_TRUE(sent.ok) << sent.text;
    const Json rid{{"rid", sent.value["rid"]}};
    auto file = http.call_file("fetch_read_body", rid);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size(), large.size());
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both 50 MB strings on a mismatch.
    EXPECT_TRUE(file->read_all() == large) << "the body differs";
    EXPECT_THROW(http.call_file("fetch_read_body", rid), std::runtime_error);
    EXPECT_EQ(test::call(http, "fetch_read_body", rid).text, "resource id " + sent.value["rid"].dump() + " is invalid");
    EXPECT_FALSE(http.call_file("fetch_send", rid));
}

TEST_F(HttpTest, DecodesGzip) {
    HttpService http;
    auto sent = fetch_and_send(http, Json{{"url", base() + "/gzip"}});
    ASSERT_TRUE(sent.ok) << sent.text;
    EXPECT_EQ(body_of(http, sent.value["rid"]), std::string(5000, 'x') + "#EXTM3U");
    // The body is handed over decoded, so a header that still called it gzip would mislead the
    // reader.
    for (const auto& h : sent.value["headers"])
        EXPECT_NE(h[0], "content-encoding");
}

TEST_F(HttpTest, BodiesOverTheLimitFailWhileTheyArrive) {
    constexpr std::uint64_t LIMIT = 1 << 20;
    HttpService http(HttpTimeouts{}, HttpLimits{LIMIT});
    // 1,048,576 bytes is the limit itself and still passes; the loop below starts one byte above
    // it.
    auto exact = fetch_and_send(http, Json{{"url", base() + "/sized/1048576"}});
    ASSERT_TRUE(exact.ok) << exact.text;
    EXPECT_EQ(body_of(http, exact.value["rid"]).size(), LIMIT);

    // 2^40 bytes could never be read in a test, so the failure has to come while the body arrives.
    // The bound on served at the end leaves room for what the socket buffers take in after the
    // client has given up.
    const std::string endless = base() + "/sized/" + std::to_string(std::uint64_t{1} << 40);
    // About 64 KiB on the wire, far below the limit, but 64 MiB once unpacked: it fails only if
    // the decoded bytes are counted.
    const std::string bomb = base() + "/bomb";
    for (const auto& url : {base() + "/sized/1048577", endless, bomb}) {
        SCOPED_TRACE(url);
        auto over = fetch_and_send(http, Json{{"url", url}});
        EXPECT_FALSE(over.ok);
        EXPECT_EQ(over.text, "error sending request for url (" + url +
                                 "): the response body is larger than the limit of 1048576 bytes");
    }
    // The transfer stopped near the limit instead of reading the terabyte.
    EXPECT_LT(served.load(), std::uint64_t{64} << 20);
}

// Bodies the page has not read count against what it may hold, with the
// answers the shell holds for it (the same total).
TEST_F(HttpTest, BodiesThePageHasNotTakenStayWithinWhatItMayHold) {
    constexpr std::uint64_t LIMIT = 1 << 20;
    // Shared with the service, so the test can read the total that the service charges. The
    // service's own limits stay at their defaults, and the refusals below come from this total.
    auto holdings = std::make_shared<PageHoldings>(LIMIT);
    HttpService http(HttpTimeouts{}, HttpLimits{}, holdings);
    const std::string refusal = "the answers and bodies the page has not taken would pass the limit of 1048576 bytes";
    const auto sized = [&](std::uint64_t bytes) { return base() + "/sized/" + std::to_string(bytes); };

    // Leaves 1,048,576 - 600,000 = 448,576 bytes free. The second body of 600,000 and the pieces
    // of 500,000 below are each too large for that.
    auto first = fetch_and_send(http, Json{{"url", sized(600'000)}});
    ASSERT_TRUE(first.ok) << first.text;
    auto over = fetch_and_send(http, Json{{"url", sized(600'000)}});
    EXPECT_EQ(over.text, "error sending request for url (" + sized(600'000) + "): " + refusal);
    // The content of a data address is charged as soon as fetch is called, without a send, so the
    // refusal comes here and has no address in front of it.
    const auto data = test::call(http, "fetch", Json{{"url", "data:," + std::string(500'000, 'd')}});
    EXPECT_EQ(data.text, refusal);
    EXPECT_THROW(http.hold(BodyFile(std::string(500'000, 'h')), 0), ServiceError);
    // One piece of 300,000 would fit into the 448,576 bytes left, two would not. The set is
    // refused as a whole, and the total checked afterwards shows that the first piece was not
    // kept.
    std::vector<BodyFile> pieces;
    pieces.emplace_back(std::string(300'000, 'p'));
    pieces.emplace_back(std::string(300'000, 'q'));
    EXPECT_THROW(http.hold_all(std::move(pieces), 0), ServiceError);
    // A refusal keeps nothing, so the last byte still fits.
    EXPECT_EQ(holdings->held(), 600'000u);
    // Exactly the 448,576 bytes that are left. If any refusal above had kept a charge, this would
    // fail.
    auto rest = fetch_and_send(http, Json{{"url", sized(LIMIT - 600'000)}});
    EXPECT_TRUE(rest.ok) << rest.text;

    // Read, cancelled or gone with its page, a body makes room again.
    EXPECT_EQ(body_of(http, first.value["rid"]).size(), 600'000u);
    // A response that has arrived but was not read can still be cancelled, which gives its bytes
    // back.
    EXPECT_TRUE(test::call(http, "fetch_cancel", Json{{"rid", rest.value["rid"]}}).ok);
    EXPECT_EQ(holdings->held(), 0u);
    auto whole = fetch_and_send(http, Json{{"url", sized(LIMIT)}});
    ASSERT_TRUE(whole.ok) << whole.text;
    // Calls made without a page number belong to page 0, so ending that page releases this body
    // unread.
    http.on_page_ended(0);
    EXPECT_EQ(holdings->held(), 0u);
}

// The first three are in KiB, the answer is in bytes. All stay 0 when the probe cannot be started.
struct Peak {
    long baseline = 0, peak = 0, peak_with_files = 0;
    unsigned long long answer = 0;
};

// Runs the probe as its own process. VmHWM is the highest resident size over a process's whole
// life, so measured in this one it would include what earlier tests used.
Peak probe_read(long body_bytes, const char* mode) {
    Peak out;
    const std::string command = std::string(HTTP_PEAK_PROBE) + " " + std::to_string(body_bytes) + " " + mode;
    FILE* pipe = ::popen(command.c_str(), "r");
    // EXPECT with a return instead of ASSERT, because the fatal assertions of GoogleTest only work
    // in functions that return void.
    EXPECT_NE(pipe, nullptr);
    if (!pipe)
        return out;
    // The order is that of the line the probe prints. Fewer than four numbers means it ended
    // early, which the check on the count reports.
    const int read = std::fscanf(pipe, "%ld %ld %ld %llu", &out.baseline, &out.peak, &out.peak_with_files, &out.answer);
    EXPECT_EQ(::pclose(pipe), 0);
    EXPECT_EQ(read, 4);
    return out;
}

TEST(HttpBodyMemory, ABodyReadAsBase64PeaksNearItsBase64Size) {
    constexpr long BODY_MIB = 96;
    // 96 MiB are 100,663,296 bytes. Base64 makes 33,554,432 groups of four characters from them,
    // 134,217,728 in all, and the two quotes bring the answer to 134,217,730.
    const Peak read = probe_read(BODY_MIB << 20, "base64");
    // The base64 text and its quotes.
    EXPECT_EQ(read.answer, ((BODY_MIB << 20) + 2) / 3 * 4 + 2);
    // Base64 is 1.33 times the body, made from the memory file in pieces that
    // are given back as they are read; reading the body whole first took 2.33.
    EXPECT_LT(read.peak - read.baseline, BODY_MIB * 1024 * 3 / 2)
        << "baseline " << read.baseline << " KiB, peak " << read.peak << " KiB";
    // The bound is 147,456 KiB, and the text alone takes 131,072. Were the memory file kept whole
    // until the end, the sum would reach about 96 + 128 = 224 MiB, so the file has to shrink while
    // the text grows.
    EXPECT_LT(read.peak_with_files - read.baseline, BODY_MIB * 1024 * 3 / 2)
        << "with memory files, peak " << read.peak_with_files << " KiB";
}

TEST(HttpBodyMemory, ABodyReadAsItsMemoryFileIsHeldOnce) {
    constexpr long BODY_MIB = 96;
    const Peak read = probe_read(BODY_MIB << 20, "file");
    EXPECT_EQ(read.answer, static_cast<unsigned long long>(BODY_MIB << 20));
    // The bound is 122,880 KiB, or 120 MiB: room for the body once and 24 MiB besides, while a
    // second copy would come to 192 MiB.
    EXPECT_LT(read.peak_with_files - read.baseline, BODY_MIB * 1024 * 5 / 4)
        << "baseline " << read.baseline << " KiB, peak with memory files " << read.peak_with_files << " KiB";
}

TEST(BodyFile, DrainingGivesEachPieceBackOnceRead) {
    std::string bytes(8 << 20, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = large_byte(i);
    BodyFile body(bytes);
    std::string seen;
    std::vector<long> held; // KiB of memory files at each piece
    // The callback runs before its piece is given back, so the first reading may still show all
    // 8192 KiB and the eighth at most 1024 KiB.
    body.drain(1 << 20, [&](std::string_view piece) {
        seen.append(piece);
        held.push_back(test::memory_files("corvane-body").kib);
    });
    EXPECT_TRUE(seen == bytes) << "the pieces differ from the body";
    // Fatal, because the loop below works out 8 - k for each entry and makes sense only for eight
    // pieces.
    ASSERT_EQ(held.size(), 8u);
    // Before the k-th piece is given back, 8 - k MiB are still held.
    for (std::size_t k = 0; k < held.size(); ++k)
        EXPECT_LE(held[k], static_cast<long>((8 - k) * 1024)) << "piece " << k;
    // The drained object is still alive here, so its memory file must have been released by the
    // draining and not by the destructor.
    EXPECT_EQ(body.size(), 0u);
    EXPECT_EQ(body_files(), 0);
}

TEST_F(HttpTest, FollowsRedirectsWithinTheLimitOverHttpOnly) {
    HttpService http;
    // Ten redirects are the most that are followed. The Cookie header has to be sent again on each
    // hop for the last one to repeat it.
    auto ten = fetch_and_send(http, Json{{"url", base() + "/hop/10"}, {"headers", {{"Cookie", "k=v"}}}});
    ASSERT_TRUE(ten.ok) << ten.text;
    EXPECT_EQ(ten.value["url"], base() + "/hop/0");
    EXPECT_EQ(body_of(http, ten.value["rid"]), "arrived:k=v");

    // The ten allowed redirects lead from /hop/11 to /hop/1, whose own redirect is the eleventh.
    // The error therefore names /hop/1 and not the address first asked for.
    auto eleven = fetch_and_send(http, Json{{"url", base() + "/hop/11"}});
    EXPECT_EQ(eleven.text, "error following redirect for url (" + base() + "/hop/1): too many redirects");

    // The scheme is checked again at each redirect, and the error names the address that sent the
    // redirect, not the one it points to.
    auto to_file = fetch_and_send(http, Json{{"url", base() + "/to-file"}});
    EXPECT_EQ(to_file.text, "error following redirect for url (" + base() + "/to-file): scheme file not supported");

    // A 303 turns the POST into a GET without its body, so nothing follows the colon.
    auto see_other = fetch_and_send(http, Json{{"method", "POST"}, {"url", base() + "/see-other"}, {"body", "x"}});
    ASSERT_TRUE(see_other.ok) << see_other.text;
    EXPECT_EQ(body_of(http, see_other.value["rid"]), "GET:");
}

TEST_F(HttpTest, RefusesLineBreaksInHeadersAndOtherSchemes) {
    // All of these are refused by fetch itself, so no fetch_send is needed and nothing goes to the
    // server.
    HttpService http;
    struct Case {
        Json request;
        std::string text;
    } cases[] = {
        {Json{{"url", base() + "/hello"}, {"headers", {{"Cookie", "a=1\r\nX-Evil: 1"}}}},
         "invalid header value of `Cookie`: line breaks are not allowed"},
        {Json{{"url", base() + "/hello"}, {"headers", {{"X-A", "line\nbreak"}}}},
         "invalid header value of `X-A`: line breaks are not allowed"},
        {Json{{"url", base() + "/hello"}, {"headers", {{"Bad Name", "v"}}}}, "invalid header name: Bad Name"},
        {Json{{"url", "file:///etc/passwd"}}, "scheme file not supported"},
        {Json{{"url", "ftp://127.0.0.1/x"}}, "scheme ftp not supported"},
        {Json{{"url", "not an address"}}, "invalid url: not an address"},
        {Json{{"url", base() + "/hello"}, {"method", "GET /x"}}, "invalid HTTP method: GET /x"},
    };
    for (const auto& c : cases) {
        auto out = test::call(http, "fetch", c.request);
        EXPECT_FALSE(out.ok) << c.request.dump();
        EXPECT_EQ(out.text, c.text);
    }
    EXPECT_TRUE(seen_cookie.empty());
}

TEST_F(HttpTest, AnswersDataAddressesFromTheirContent) {
    HttpService http;
    auto b64 = fetch_and_send(http, Json{{"url", "data:text/plain;base64,I0VYVE0zVQ=="}});
    ASSERT_TRUE(b64.ok) << b64.text;
    EXPECT_EQ(b64.value["status"], 200);
    // The only header is made from the media type in the address; the base64 mark is not part of
    // it.
    EXPECT_EQ(b64.value["headers"], Json::parse(R"([["content-type","text/plain"]])"));
    EXPECT_EQ(body_of(http, b64.value["rid"]), "#EXTM3U");
    // Without a media type and without base64, the text after the comma is percent-decoded: %2C
    // becomes a comma and %20 a space.
    auto plain = fetch_and_send(http, Json{{"url", "data:,Hello%2C%20World"}});
    ASSERT_TRUE(plain.ok) << plain.text;
    EXPECT_EQ(body_of(http, plain.value["rid"]), "Hello, World");
}

TEST_F(HttpTest, CancelStopsARunningTransfer) {
    HttpService http;
    auto made = test::call(http, "fetch", Json{{"url", base() + "/stall"}});
    ASSERT_TRUE(made.ok);
    test::Outcome sent;
    const auto start = std::chrono::steady_clock::now();
    // The send blocks until the transfer ends, so it runs on its own thread. Its outcome may be
    // read only after the join.
    std::thread sender([&] { sent = test::call(http, "fetch_send", Json{{"rid", made.value}}); });
    // Gives the send time to get into the stalled body, so that the cancel meets a running
    // transfer.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(test::call(http, "fetch_cancel", Json{{"rid", made.value}}).ok);
    sender.join();
    EXPECT_EQ(sent.text, "Request cancelled");
    // /stall would hold the body for 5 s, so ending within 2 s shows that the cancel cut it short.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    // The cancel also removed the resource, so a second one finds nothing.
    EXPECT_EQ(test::call(http, "fetch_cancel", Json{{"rid", made.value}}).text,
              "resource id " + made.value.dump() + " is invalid");
}

TEST_F(HttpTest, APageThatGoesTakesItsRequestsAndBodiesWithIt) {
    HttpService http;
    const auto fetch = [&](const std::string& url, std::uint64_t page) {
        return test::call(http, "fetch", Json{{"url", url}}, 30s, page);
    };
    // Page 0 owns a request about to run, a body nobody reads and a held answer; page 1 owns one
    // body that must outlive it.
    auto stalled = fetch(base() + "/stall", 0);
    auto unread = fetch("data:,gone", 0);
    auto kept = fetch("data:,kept", 1);
    const auto held = http.hold(BodyFile(std::string("answer")), 0);
    ASSERT_TRUE(stalled.ok && unread.ok && kept.ok);
    test::Outcome sent;
    std::thread sender([&] { sent = test::call(http, "fetch_send", Json{{"rid", stalled.value}}, 30s, 0); });
    for (const auto until = std::chrono::steady_clock::now() + 10s; stalls == 0;) {
        ASSERT_LT(std::chrono::steady_clock::now(), until) << "the request never reached the server";
        std::this_thread::sleep_for(10ms);
    }

    const auto start = std::chrono::steady_clock::now();
    http.on_page_ended(0);
    sender.join();
    EXPECT_EQ(sent.text, "Request cancelled");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    // The held answer's id is wrapped in Json because it comes from hold as a plain number; it
    // must be as invalid as the id from fetch.
    for (const auto& rid : {unread.value, Json(held)})
        EXPECT_EQ(test::call(http, "fetch_read_body", Json{{"rid", rid}}).text,
                  "resource id " + rid.dump() + " is invalid");
    // A call or an answer that comes for the gone page keeps nothing; the next page's stay.
    EXPECT_EQ(fetch("data:,late", 0).text, PAGE_GONE);
    EXPECT_THROW(http.hold(BodyFile(std::string("late")), 0), ServiceError);
    EXPECT_EQ(body_of(http, kept.value), "kept");
    // Page 1 can go on holding answers after page 0 has ended, and take hands such an answer over
    // by its id.
    const auto next = http.hold(BodyFile(std::string("next")), 1);
    EXPECT_EQ(http.take(next).read_all(), "next");
}

TEST_F(HttpTest, IdleTimeoutEndsAStalledTransferButNotASlowOne) {
    // The second value is the idle limit. /stall sends one byte and then nothing, so it should
    // fail after about 0.7 s; the bound of 3 s rules out both the 5 s value and the end of the
    // handler's nap.
    HttpService http(HttpTimeouts{5000ms, 700ms});
    const auto start = std::chrono::steady_clock::now();
    auto stalled = fetch_and_send(http, Json{{"url", base() + "/stall"}});
    EXPECT_EQ(stalled.text, "error sending request for url (" + base() + "/stall): operation timed out");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);

    // 1.6 s in all, never 700 ms without a byte: there is no overall deadline.
    // identity: the test server would otherwise gzip the chunks and hold
    // them back until the end.
    auto steady =
        fetch_and_send(http, Json{{"url", base() + "/steady"}, {"headers", {{"Accept-Encoding", "identity"}}}});
    ASSERT_TRUE(steady.ok) << steady.text;
    EXPECT_EQ(body_of(http, steady.value["rid"]), "bbbbbbbb");
}

TEST_F(HttpTest, ConnectFailuresNameTheAddress) {
    HttpService http(HttpTimeouts{2000ms, 2000ms});
    // A port nobody listens on: bind one, then close it.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, so the system picks a free one and getsockname
    // reads back which.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
    ::close(fd);
    const int closed = ntohs(addr.sin_port);
    const std::string url = "http://127.0.0.1:" + std::to_string(closed) + "/";
    auto out = fetch_and_send(http, Json{{"url", url}});
    // Only the start of the text is compared, since rfind from position 0 matches nowhere else.
    // The reason after it is left open.
    EXPECT_EQ(out.text.rfind("error sending request for url (" + url + "): ", 0), 0u) << out.text;
}

TEST_F(HttpTest, GoesThroughTheProxyOfTheEnvironment) {
    const char* saved_no_proxy = std::getenv("no_proxy");
    // Copied before the environment changes, because the pointer from getenv may not stay valid
    // after unsetenv.
    std::string no_proxy = saved_no_proxy ? saved_no_proxy : "";
    ::setenv("http_proxy", base().c_str(), 1);
    ::unsetenv("no_proxy");
    // Created while http_proxy is set, and the variable stays until the send has finished, so the
    // service sees it whether it reads it at creation or for each request.
    HttpService http;
    auto sent = fetch_and_send(http, Json{{"url", "http://proxied.example/list.m3u"}});
    ::unsetenv("http_proxy");
    // Restores an empty no_proxy as empty and leaves an unset one unset. This comes before the
    // first ASSERT, which could otherwise end the test with the environment still changed.
    if (saved_no_proxy)
        ::setenv("no_proxy", no_proxy.c_str(), 1);
    ASSERT_TRUE(sent.ok) << sent.text;
    // The host is never served under its own name, so this text can only come from the loopback
    // server acting as the proxy.
    EXPECT_EQ(body_of(http, sent.value["rid"]), "via proxy for proxied.example");
}
