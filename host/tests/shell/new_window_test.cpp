// Which new-window requests leave for the default browser.
#include "shell/new_window.hpp"

#include <gtest/gtest.h>

namespace corvane::shell {
namespace {

TEST(NewWindow, OnlyWebAddressesWithAHostGoToTheBrowser) {
    const struct {
        const char* uri;
        bool expected;
    } cases[] = {
        {"https://corvane.halbryn.dev/vlc", true},
        {"http://127.0.0.1:8080/page?x=1#top", true},
        {"HTTPS://mpv.io/installation/", true},
        {"https://user:pw@example.org/", true},
        {"https://", false},
        {"https:///path", false},
        {"http://:80/", false},
        {"https://example.org/a b", false},
        {"https://example.org/\nline", false},
        {"file:///etc/passwd", false},
        {"app://localhost/index.html", false},
        {"javascript:alert(1)", false},
        {"data:text/html,hi", false},
        {"mailto:someone@example.org", false},
        {"ftp://example.org/", false},
        {"httpx://example.org/", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        EXPECT_EQ(is_browser_address(c.uri), c.expected);
    }
}

TEST(NewWindow, OnlyOurOwnDocumentMayOpenOne) {
    EXPECT_TRUE(is_own_document("app://localhost/index.html"));
    EXPECT_TRUE(is_own_document("app://localhost/xtreams/1"));
    EXPECT_FALSE(is_own_document("app://localhost.evil/"));
    EXPECT_FALSE(is_own_document("https://corvane.halbryn.dev/"));
    EXPECT_FALSE(is_own_document(""));
}

} // namespace
} // namespace corvane::shell
