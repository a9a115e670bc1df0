/*
 * Checks the text helpers of the download commands by comparing exact output strings. Most tests
 * walk a table of inputs and expected results, and the trace set for each row names the failing
 * input while the later rows still run. The helpers are called directly, with no server, file or
 * shared state, so the tests can run in any order. Because whole strings are compared, a changed
 * dash or accent in a user-visible message fails here.
 */
#include "commands/download/file_naming.hpp"
#include "commands/download/http_status.hpp"

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

namespace corvane::download {
namespace {

// Replacement comes before trimming: a leading tab turns into "_" and stays, while outer spaces go
// and inner ones are kept. Dots survive but slashes do not, so "../../etc/passwd" ends up as a
// single path component.
TEST(FileNaming, SanitizeReplacesForbiddenCharactersAndTrimsUnicodeBlanks) {
    // One of the inputs is split into two literals because a \x escape swallows every hex digit
    // after it, and "b" is one.
    const struct {
        std::string title;
        std::string expected;
    } cases[] = {
        {"  Film: Part 2?  ", "Film_ Part 2_"},
        {"a\"b*c/d<e>f\\g|h", "a_b_c_d_e_f_g_h"},
        {"Episode\n", "Episode_"}, // a line feed is replaced, so it is not trimmed
        {"\tTabbed", "_Tabbed"},
        {"", ""},
        {"   ", ""},
        {"\u00a0\u3000Ação\u2003", "Ação"}, // no-break, ideographic and em spaces go
        {"x\u0085y\u009f", "x_y_"},         // C1 controls
        {"../../etc/passwd", ".._.._etc_passwd"},
        {"Ünïcödé 日本", "Ünïcödé 日本"},
        // Each byte of a malformed sequence becomes a "_" of its own.
        {"a\xE2\x82"
         "b",
         "a__b"},                          // cut short
        {"\xC0\xAF\xED\xA0\x80", "_____"}, // overlong, surrogate
        {"\xF4\x90\x80\x80!", "____!"},    // past U+10FFFF
        {"x\xF0\x9F\x98", "x___"},         // cut off at the end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(sanitize_file_name(c.title), c.expected);
    }
}

// The query is cut off before the suffix is checked, and an accepted suffix keeps its case. A dot
// in an earlier path segment does not count, so "a.avi/b" falls back to "mp4".
TEST(FileNaming, ExtensionOnlyFromKnownMediaTypes) {
    const struct {
        std::string url;
        std::string expected;
    } cases[] = {
        {"http://h/movie/u/p/123.mkv", "mkv"},
        {"http://h/movie/u/p/123.MKV?token=abc", "MKV"},
        {"http://h/play.php?id=9", "mp4"}, // not media: never a script name
        {"http://h/run.sh", "mp4"},
        {"http://h/stream", "mp4"},
        {"http://h/file.", "mp4"},
        {"http://h/dir/", "mp4"},
        {"http://h/x.mpegts", "mp4"},
        {"http://h/x.ts", "ts"},
        {"http://h/x.M2TS", "M2TS"},
        {"http://h/x.mkv#t=10", "mp4"}, // the fragment is not cut off
        {"http://h/a.avi/b", "mp4"},
        {"x.webm", "webm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(extension_from_url(c.url), c.expected);
    }
}

// The limit counts bytes, not characters: "aé" has three, so a limit of 2 would split the "é".
TEST(FileNaming, FitCutsAtCharacterBoundary) {
    EXPECT_EQ(fit_file_name_base("abcdef", 4), "abcd");
    EXPECT_EQ(fit_file_name_base("ab", 4), "ab");
    // "é" is two bytes; a cut in its middle drops it whole.
    EXPECT_EQ(fit_file_name_base("aé", 2), "a");
}

// The numbers 2 and 21 are the platform's values of ENOENT and EISDIR, written out here.
TEST(FileNaming, SystemErrorTextForm) {
    EXPECT_EQ(system_error_text(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(system_error_text(EISDIR), "Is a directory (os error 21)");
}

// Six codes have a message of their own. The others share one form with the standard reason
// phrase, or "erro desconhecido" where there is none, and that form is also used for codes below
// 400, such as 203 and 304.
TEST(HttpStatus, MessagesForFailedStatuses) {
    const struct {
        long code;
        std::string expected;
    } cases[] = {
        {401, "Acesso negado (401 Unauthorized) — verifique se o stream requer autenticação"},
        {403, "Acesso proibido (403 Forbidden) — o servidor bloqueou o download"},
        {404, "Stream não encontrado (404) — o link pode ter expirado"},
        {429, "Muitas requisições (429) — aguarde antes de tentar novamente"},
        {502, "Servidor indisponível (502) — tente novamente em breve"},
        {503, "Servidor indisponível (503) — tente novamente em breve"},
        {500, "Erro HTTP 500 — Internal Server Error"},
        {418, "Erro HTTP 418 — I'm a teapot"},
        {413, "Erro HTTP 413 — Payload Too Large"},
        {304, "Erro HTTP 304 — Not Modified"},
        {203, "Erro HTTP 203 — Non Authoritative Information"},
        {451, "Erro HTTP 451 — Unavailable For Legal Reasons"},
        {420, "Erro HTTP 420 — erro desconhecido"},
        {599, "Erro HTTP 599 — erro desconhecido"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(status_message(c.code), c.expected);
    }
}

} // namespace
} // namespace corvane::download
