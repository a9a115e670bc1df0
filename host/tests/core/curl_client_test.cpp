// The libcurl client against a loopback server, and the descriptor owner.
#include "core/curl_client.hpp"
#include "core/handle.hpp"
#include "core/http_reasons.hpp"
#include "support/loopback_server.hpp"

#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace corvane;

namespace {

// Wraps the loopback server with two routes: "/body" sends 4096 bytes, and "/to-file" redirects to
// a file address.
class Server {
public:
    Server() {
        m_server->Get("/body", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(4096, 'x'), "text/plain");
        });
        m_server->Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
            res.status = 302;
            res.set_header("Location", "file:///etc/passwd");
        });
        // Starting comes last, so both routes are registered before a request can arrive.
        m_server.start();
    }
    std::string url(const std::string& path) const { return m_server.url(path); }

private:
    test::LoopbackServer m_server;
};

// Counts bodies and stops at the first piece with an exception of its own.
class Throwing : public curl::Callbacks {
public:
    // Lets the test see that no further piece is delivered after the throw.
    int pieces = 0;

private:
    std::size_t on_body(const char*, std::size_t) override {
        ++pieces;
        // libcurl is C code, so this exception must not unwind through it. The base class has to
        // hold it until rethrow_if_failed() is called.
        throw std::length_error("the sink is full");
    }
};

class Collecting : public curl::Callbacks {
public:
    std::string body;

private:
    std::size_t on_body(const char* data, std::size_t size) override {
        body.append(data, size);
        // Reporting the full size marks the piece as taken; in libcurl's write callbacks a
        // different count ends the transfer with a write error.
        return size;
    }
};

// Runs one transfer on a fresh handle that is released on return. The checks here are EXPECT
// because gtest's ASSERT macros need a function returning void. The callbacks object belongs to
// the caller and has to outlive the call.
CURLcode perform(const std::string& url, curl::Callbacks& callbacks, bool follow) {
    CurlEasyPtr easy = curl::make_easy();
    EXPECT_TRUE(easy);
    curl::TransferOptions options;
    // Both limits are five seconds, so a stalled connection fails the test instead of hanging it.
    options.connect_timeout_ms = 5000;
    options.idle_timeout_seconds = 5;
    options.follow_redirects = follow;
    EXPECT_EQ(curl::apply(easy.get(), options), CURLE_OK);
    EXPECT_EQ(callbacks.attach(easy.get(), false), CURLE_OK);
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    return curl_easy_perform(easy.get());
}

} // namespace

TEST(CurlClient, AnExceptionInACallbackStopsTheTransferAndComesBackAsItWas) {
    Server server;
    Throwing sink;
    EXPECT_EQ(perform(server.url("/body"), sink, false), CURLE_WRITE_ERROR);
    EXPECT_EQ(sink.pieces, 1);
    ASSERT_TRUE(sink.failed());
    // The inner handler checks the message and then throws again, as EXPECT_THROW has to see the
    // exception to check its type.
    EXPECT_THROW(
        {
            try {
                sink.rethrow_if_failed();
            } catch (const std::length_error& e) {
                EXPECT_STREQ(e.what(), "the sink is full");
                throw;
            }
        },
        std::length_error);
}

TEST(CurlClient, OnlyTheWebIsReachedEvenThroughARedirect) {
    Server server;
    Collecting ok;
    EXPECT_EQ(perform(server.url("/body"), ok, false), CURLE_OK);
    EXPECT_EQ(ok.body.size(), 4096u);
    EXPECT_FALSE(ok.failed());

    Collecting local;
    EXPECT_EQ(perform("file:///etc/passwd", local, true), CURLE_UNSUPPORTED_PROTOCOL);
    Collecting redirected;
    // The first request is plain http and is answered, so the error can only come from following
    // the Location header to a file address.
    EXPECT_EQ(perform(server.url("/to-file"), redirected, true), CURLE_UNSUPPORTED_PROTOCOL);
    EXPECT_EQ(redirected.body.find("root:"), std::string::npos);
}

TEST(CurlClient, TokensAndHeaderValues) {
    const std::pair<const char*, bool> tokens[] = {
        {"GET", true}, {"X-Custom_1.~", true}, {"", false}, {"Bad Name", false}, {"a:b", false}, {"é", false},
    };
    for (const auto& [text, valid] : tokens)
        EXPECT_EQ(curl::is_token(text), valid) << text;
    EXPECT_TRUE(curl::is_header_value("text/plain; q=0.5"));
    // The last view is given its length of 3, since a view built from the bare literal would end
    // at the NUL and hold just "a".
    for (std::string_view bad : {std::string_view("a\rb"), std::string_view("a\nb"), std::string_view("a\0b", 3)})
        EXPECT_FALSE(curl::is_header_value(bad));
}

TEST(HttpReasons, KnownCodesHaveTheirPhraseAndOthersNone) {
    EXPECT_STREQ(reason_phrase(200), "OK");
    EXPECT_STREQ(reason_phrase(404), "Not Found");
    EXPECT_STREQ(reason_phrase(503), "Service Unavailable");
    // An unknown code gives an empty string and not a null pointer, which EXPECT_STREQ tells
    // apart.
    EXPECT_STREQ(reason_phrase(299), "");
}

TEST(FileDescriptor, ClosesWhatItOwnsOnceAndHandsOverOnMove) {
    auto open_null = [] { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); };
    // F_GETFD changes nothing and fails on a closed descriptor, so it serves as a probe.
    auto is_open = [](int fd) { return ::fcntl(fd, F_GETFD) != -1; };
    // Declared outside the block so that the number can still be probed after both owners are
    // destroyed.
    int first = -1;
    {
        FileDescriptor a(open_null());
        first = a.get();
        FileDescriptor b(std::move(a));
        EXPECT_FALSE(a);
        EXPECT_EQ(b.get(), first);
        EXPECT_TRUE(is_open(first));
    }
    EXPECT_FALSE(is_open(first));

    FileDescriptor c(open_null());
    const int old = c.get();
    // The argument opens the new descriptor while the old one is still open, so their numbers
    // differ and the probe of the old number cannot hit a reused one.
    c.reset(open_null());
    EXPECT_FALSE(is_open(old));
    const int now = c.get();
    EXPECT_TRUE(c.close());
    EXPECT_FALSE(is_open(now));
    EXPECT_FALSE(c);
    EXPECT_TRUE(c.close()); // nothing left to close
}
