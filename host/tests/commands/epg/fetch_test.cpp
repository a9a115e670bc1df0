// fetch_epg end to end: loopback HTTP servers and file:// fixtures.
#include "channel/command_error.hpp"
#include "commands/epg/epg_commands.hpp"
#include "support/gzip.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_dir.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::gzip;

// The "é", written as its two UTF-8 bytes, is the only character outside ASCII, so it alone tells
// the encodings apart. The DOCTYPE names a DTD that no route serves, so the guide has to load
// without it.
const std::string GUIDE = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n<tv>\n"
                          "  <channel id=\"one\"><display-name>Caf\xc3\xa9</display-name></channel>\n"
                          "  <programme channel=\"one\" start=\"20240101100000 +0000\" stop=\"20240101110000 +0000\">\n"
                          "    <title>Morning</title><icon src=\"m.png\"/>\n  </programme>\n</tv>\n";

// The guide with the channel name in latin-1 bytes.
std::string latin1_guide() {
    std::string text = GUIDE;
    // Five bytes become four: the two-byte "é" turns into the single byte E9. The XML declaration
    // still says UTF-8, so only a charset given from outside can make this text decode properly.
    text.replace(text.find("Caf\xc3\xa9"), 5, "Caf\xe9");
    return text;
}

// UTF-16LE with its byte-order mark; the guide holds only BMP characters.
std::string utf16le_guide() {
    std::string out = "\xff\xfe";
    // Decodes one-byte and two-byte UTF-8 sequences only, so the guide must stay below U+0800. For
    // "é", C3 A9 gives (3 << 6) | 0x29 = 0xE9, which is written low byte first as E9 00.
    for (std::size_t i = 0; i < GUIDE.size();) {
        const auto c = static_cast<unsigned char>(GUIDE[i]);
        unsigned cp = c;
        if (c >= 0xc0) {
            cp = ((c & 0x1fu) << 6) | (static_cast<unsigned char>(GUIDE[i + 1]) & 0x3fu);
            i += 2;
        } else {
            ++i;
        }
        out += static_cast<char>(cp & 0xff);
        out += static_cast<char>(cp >> 8);
    }
    return out;
}

// Gives each test a new store, a loopback server and a temporary folder. Tests load guides through
// fetch(), which turns a rejection into its text, and read them back from the same store with
// first_title() or get_channel_programs().
class Fetch : public ::testing::Test {
protected:
    void SetUp() override {
        // Must stay well below the three seconds that /slow.xml sleeps, or that route would end
        // for another reason than the timeout.
        settings.idle_timeout_seconds = 1;
        settings.connect_timeout_seconds = 5;
        // Local files are read from the fixture folder only, as the file scope would allow.
        settings.file_readable = [inside = fs::canonical(dir.path()).string() + "/"](const std::string& path) {
            // rfind from position 0 can only match at the front, which makes this a prefix test.
            // The "/" at the end of inside keeps out a sibling folder whose name merely starts the
            // same. Only text is compared here; links are not resolved.
            return path.rfind(inside, 0) == 0;
        };
        // The member initializer built this from default settings, so it is built again now that
        // they are filled in. Tests that change settings later do the same.
        bodies = epg::GuideCommands(store, settings);
        server->Get("/guide.xml",
                    [](const httplib::Request&, httplib::Response& res) { res.set_content(GUIDE, "text/xml"); });
        server->Get("/guide.xml.gz", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(gzip(GUIDE), "application/gzip");
        });
        // The charset is quoted and contradicts the XML declaration. The header has to win, and
        // the quotes must not become part of the name.
        server->Get("/latin1.xml", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(latin1_guide(), "text/xml; charset=\"ISO-8859-1\"");
        });
        // Here the header is the wrong one: the byte-order mark says UTF-8 and takes precedence
        // over it.
        server->Get("/bom.xml", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("\xef\xbb\xbf" + GUIDE, "text/xml; charset=iso-8859-1");
        });
        // The byte-order mark must win over both the header and the XML declaration, which each
        // claim UTF-8.
        server->Get("/utf16.xml", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(utf16le_guide(), "text/xml; charset=utf-8");
        });
        server->Get("/bad-utf8.xml", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(latin1_guide(), "text/xml");
        });
        // The body is a well-formed guide, so only the status can cause the rejection.
        server->Get("/missing.xml", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("<tv></tv>", "text/xml");
        });
        server->Get("/error-page.xml", [](const httplib::Request&, httplib::Response& res) {
            res.status = 503;
            res.set_content("<?xml version=\"1.0\"?><error>down</error>", "text/xml");
        });
        // The same body as /error-page.xml but with status 200, so the root element is what gets
        // it rejected.
        server->Get("/not-tv.xml", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<?xml version=\"1.0\"?><error>down</error>", "text/xml");
        });
        server->Get("/slow.xml", [](const httplib::Request&, httplib::Response& res) {
            // The provider is called again after each write. The first call sends "<tv>", so the
            // transfer has begun; the second stays silent for longer than the idle timeout and
            // then ends the response.
            res.set_chunked_content_provider("text/xml", [](size_t offset, httplib::DataSink& sink) {
                if (offset == 0)
                    return sink.write("<tv>", 4);
                std::this_thread::sleep_for(std::chrono::milliseconds(3000));
                return false;
            });
        });
        // Compressed before the request: on a loaded machine that alone can outlast the idle timeout.
        static const std::string bomb = gzip("<tv>" + std::string(8 << 20, ' ') + "</tv>");
        // About 8 MiB of spaces shrink to a small download, so a cap on the unpacked size is what
        // has to stop it. The string is static, which lets the handler use it without a capture.
        server->Get("/bomb.xml.gz",
                    [](const httplib::Request&, httplib::Response& res) { res.set_content(bomb, "application/gzip"); });
        // Redirects to itself, so only the client's own redirect limit ends the request.
        server->Get("/loop.xml",
                    [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop.xml"); });
        server->Get("/redirect.xml",
                    [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/guide.xml"); });
        server->Get("/broken.xml", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<tv><programme channel=\"one\"/></tv>", "text/xml");
        });
        // Started last, when every route is in place.
        server.start();
    }

    std::string url(const char* path) const { return server.url(path); }

    std::string write_file(const char* name, const std::string& bytes) const {
        const fs::path path = dir.path() / name;
        // The temporary stream closes at the end of this statement, so the bytes are written
        // before the URL is handed out. Binary mode keeps them unchanged.
        std::ofstream(path, std::ios::binary) << bytes;
        return "file://" + path.string();
    }

    // Empty on success, else the rejection text.
    std::string fetch(std::vector<std::string> urls) {
        try {
            // A successful fetch returns JSON null. Only CommandError is turned into text; another
            // exception leaves this helper and fails the test.
            EXPECT_EQ(bodies.fetch_epg(urls), Json(nullptr));
            return "";
        } catch (const CommandError& e) {
            return e.what();
        }
    }

    std::string first_title(const char* channel = "Caf\xc3\xa9") {
        const Json programs = bodies.get_channel_programs(channel);
        return programs.empty() ? "" : programs[0]["title"].get<std::string>();
    }

    // Members are initialized in the order of declaration, so settings and store have to stand
    // before bodies, whose initializer uses both.
    epg::FetchSettings settings;
    epg::GuideStore store;
    epg::GuideCommands bodies{store, settings};
    test::LoopbackServer server;
    test::TempDir dir;
};

TEST_F(Fetch, HttpBodiesAreDecodedAndStored) {
    for (const char* path : {"/guide.xml", "/guide.xml.gz", "/latin1.xml", "/bom.xml", "/utf16.xml", "/redirect.xml"}) {
        SCOPED_TRACE(path);
        // A new store for each path, so that a guide loaded by an earlier row cannot satisfy the
        // checks of this one.
        epg::GuideStore fresh;
        const epg::GuideCommands local(fresh, settings);
        EXPECT_EQ(local.fetch_epg({url(path)}), Json(nullptr));
        const Json programs = local.get_channel_programs("Caf\xc3\xa9");
        ASSERT_EQ(programs.size(), 1u);
        // Comparing the dumped text also fixes the order of the keys. Times come out in ISO form,
        // "20240101100000 +0000" as "2024-01-01T10:00:00Z", and elements the guide lacks come out
        // as null.
        EXPECT_EQ(
            programs[0].dump(),
            R"({"start":"2024-01-01T10:00:00Z","stop":"2024-01-01T11:00:00Z","title":"Morning","desc":null,"channel":"Café","category":null,"icon":"m.png","language":null})");
    }
    // Without a charset, latin-1 bytes become U+FFFD rather than failing.
    EXPECT_EQ(fetch({url("/bad-utf8.xml")}), "");
    EXPECT_EQ(bodies.get_channel_programs("Caf\xef\xbf\xbd").size(), 1u);
}

TEST_F(Fetch, FailuresRejectAndKeepEarlierData) {
    // Puts good data in the store first; the title check after the loop shows that no failed fetch
    // removed it.
    ASSERT_EQ(fetch({url("/guide.xml")}), "");
    struct Case {
        const char* path;
        std::string error;
    };
    // The end of the whole address decides about gzip. "/guide.xml?x.gz" ends in .gz, so its plain
    // XML is unpacked and fails the header check. The 404 for "/missing.xml.gz" shows that the
    // status is looked at before the body is unpacked.
    const Case cases[] = {
        {"/missing.xml", "HTTP error 404: Not Found"},
        {"/error-page.xml", "HTTP error 503: Service Unavailable"},
        {"/not-tv.xml", "Not an XMLTV document: root element `error`"},
        {"/broken.xml", "missing field `@start`"},
        {"/guide.xml?x.gz", "Invalid gzip data: incorrect header check"},
        {"/missing.xml.gz", "HTTP error 404: Not Found"},
        {"/guide.xml.gz?q=1", ""}, // a query after .gz is text, and the gzip bytes are no XML
        {"/bomb.xml.gz", "Decompressed guide data exceeds the limit of 1048576 bytes"},
        {"/loop.xml", "Maximum (10) redirects followed"},
        {"/slow.xml", "Operation too slow. Less than 1 bytes/sec transferred the last 1 seconds"},
    };
    // 1 << 20 is 1048576, the number in the expected message. The ordinary guide fits easily,
    // while /bomb.xml.gz unpacks to 8388617 bytes.
    settings.max_document_bytes = 1 << 20;
    bodies = epg::GuideCommands(store, settings);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string error = fetch({url(c.path)});
        // The parser's message has more in it than the fixed part, so this row is matched by a
        // fragment and its table entry stays empty.
        if (std::string(c.path) == "/guide.xml.gz?q=1")
            EXPECT_NE(error.find("not well-formed"), std::string::npos) << error;
        else
            EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(first_title(), "Morning");
    // Nothing is expected to listen on port 1. Leaving out the first letter matches both "Connect"
    // and "connect".
    EXPECT_NE(fetch({"http://127.0.0.1:1/guide.xml"}).find("onnect"), std::string::npos);
    // Only the lower-case scheme is read as a local file; this one is refused as an unsupported
    // protocol.
    EXPECT_EQ(fetch({"FILE:///etc/hostname"}).rfind("Protocol \"file\" not supported", 0), 0u);
}

TEST_F(Fetch, SizeCapsStopLargeBodies) {
    // The guide is larger than both caps. Over HTTP the download cap of 100 stops it first, while
    // the plain local file is measured against the document cap of 200.
    settings.max_download_bytes = 100;
    settings.max_document_bytes = 200;
    bodies = epg::GuideCommands(store, settings);
    EXPECT_EQ(fetch({url("/guide.xml")}), "Guide download exceeds the limit of 100 bytes");
    EXPECT_EQ(fetch({write_file("big.xml", GUIDE)}), "Guide text exceeds the limit of 200 bytes");
    // Fetches that all fail must not bring the store into being.
    EXPECT_FALSE(store.created());
}

TEST_F(Fetch, EveryAddressIsTriedAndTheFirstFailureRejects) {
    const std::string later = write_file("later.xml", GUIDE);
    // Two addresses fail, and the error is that of the first in list order. The good one after
    // them is still loaded, so a rejection does not mean that nothing was stored.
    EXPECT_EQ(fetch({url("/missing.xml"), url("/not-tv.xml"), later}), "HTTP error 404: Not Found");
    EXPECT_EQ(store.urls(), std::vector<std::string>{later});
    EXPECT_EQ(fetch({}), "");
    // Naming an address twice, or loading it again, leaves one entry in the list of addresses.
    EXPECT_EQ(fetch({later, later}), "");
    EXPECT_EQ(store.urls(), std::vector<std::string>{later});
}

TEST_F(Fetch, LocalFiles) {
    const std::string gz_bytes = gzip(GUIDE);
    struct Case {
        const char* what;
        std::string url;
        std::string error;
    };
    // The lower-case suffix .gz selects unpacking, but valid UTF-8 text under that name is taken
    // as it is. Without the suffix the whole file must be UTF-8: a bad byte is reported even after
    // a parse error or past the root element, unlike over HTTP, where it becomes U+FFFD. Of two
    // gzip members the second does no harm, although "junk" is no XML.
    const Case cases[] = {
        {"plain", write_file("a.xml", GUIDE), ""},
        {"gzip named .gz", write_file("b.xml.gz", gz_bytes), ""},
        {"plain text named .gz", write_file("c.xml.gz", GUIDE), ""},
        {"gzip without .gz", write_file("d.xml", gz_bytes), "Failed to read file"},
        {"gzip named .GZ", write_file("e.xml.GZ", gz_bytes), "Failed to read file"},
        {"latin-1 bytes", write_file("f.xml", latin1_guide()), "Failed to read file"},
        {"latin-1 bytes named .gz", write_file("g.xml.gz", latin1_guide()),
         "Invalid gzip data: incorrect header check"},
        {"missing", "file://" + (dir.path() / "none.xml").string(), "Failed to read file"},
        {"missing .gz", "file://" + (dir.path() / "none.xml.gz").string(), "Failed to read file"},
        {"directory", "file://" + dir.path().string(), "Failed to read file"},
        {"two members", write_file("h.xml.gz", gz_bytes + gzip("junk")), ""},
        {"truncated gzip", write_file("i.xml.gz", gz_bytes.substr(0, gz_bytes.size() / 2)),
         "Invalid gzip data: unexpected end of file"},
        {"gzip of latin-1", write_file("j.xml.gz", gzip(latin1_guide())), "stream did not contain valid UTF-8"},
        {"bad UTF-8 after a parse error", write_file("k.xml", "<tv><x></y>" + std::string("\xff")),
         "Failed to read file"},
        {"bad UTF-8 after the root end", write_file("l.xml", GUIDE + "\xff"), "Failed to read file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fetch({c.url}), c.error);
    }
    // Opening a FIFO for reading normally waits for a writer, and there is none here, so a fetch
    // that did this would hang the test instead of failing.
    const fs::path fifo = dir.path() / "fifo.xml";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(fetch({"file://" + fifo.string()}), "Failed to read file");
    EXPECT_EQ(first_title(), "Morning");
}

TEST_F(Fetch, LocalFilesOutsideTheReadablePlacesFailAlikeWhetherOrNotTheyExist) {
    const test::TempDir outside;
    std::ofstream(outside.path() / "guide.xml", std::ios::binary) << GUIDE;
    std::ofstream(outside.path() / "guide.xml.gz", std::ios::binary) << gzip(GUIDE);
    // The links lie inside the readable folder but lead out of it, so a check of the path as
    // written would let them through.
    fs::create_symlink(outside.path() / "guide.xml", dir.path() / "link.xml");
    fs::create_symlink(outside.path(), dir.path() / "folder-link");
    // Existing and missing targets alternate, plain and .gz, and all must give the same message,
    // so the answer does not reveal which files exist. The last path climbs out with ".." and
    // relies on both temporary folders having the same parent.
    for (const fs::path& path :
         {outside.path() / "guide.xml", outside.path() / "none.xml", outside.path() / "guide.xml.gz",
          outside.path() / "none.xml.gz", dir.path() / "link.xml", dir.path() / "folder-link" / "guide.xml",
          dir.path() / ".." / outside.path().filename() / "guide.xml"}) {
        SCOPED_TRACE(path.string());
        EXPECT_EQ(fetch({"file://" + path.string()}), "Failed to read file");
    }
    EXPECT_EQ(first_title(), "");
    // Without a gate no local file is read at all.
    const epg::GuideCommands ungated(store, epg::FetchSettings{});
    // The file lies in the folder that the fixture's own settings allow, so the refusal comes from
    // the default settings having no gate.
    EXPECT_THROW(ungated.fetch_epg({write_file("a.xml", GUIDE)}), CommandError);
    EXPECT_EQ(first_title(), "");
}

TEST_F(Fetch, LargeGzipStreamsThroughTheSecondThread) {
    // Builds a guide of more than 6 MB, so the unpacked text is far larger than a small buffer and
    // has to pass through in many pieces.
    std::string doc = "<tv><channel id=\"c\"><display-name>C</display-name></channel>";
    for (int i = 0; i < 20000; ++i)
        doc += "<programme channel=\"c\" start=\"20240101000000 +0000\" stop=\"20240101010000 +0000\"><title>T" +
               std::to_string(i) + "</title><desc>" + std::string(200, 'd') + "</desc></programme>\n";
    doc += "</tv>";
    EXPECT_EQ(fetch({write_file("big.xml.gz", gzip(doc)), write_file("big.xml", doc)}), "");
    // The same 20000 programmes arrive once from each address. They add up to 40000 because equal
    // entries from different addresses are not merged.
    EXPECT_EQ(bodies.get_channel_programs("C").size(), 40000u);
}

} // namespace
} // namespace corvane
