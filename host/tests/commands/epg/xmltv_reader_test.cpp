// Reading rules of the XMLTV reader: which documents it accepts and the texts it refuses others with.
#include "commands/epg/xmltv_reader.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::epg {
namespace {

// Feeds small XMLTV documents to the reader and checks either the exact refusal text or the fields
// that come out. The table tests go through run_cases and refusal, which turn an XmltvError into a
// string that is empty for an accepted document, while small wrappers supply the root and the
// programme around the fragment under test. The last two tests look at results instead: one
// inspects the records that parse_tv returns, the other gives the same document to an XmltvReader
// in pieces of several sizes.
std::string tv(const std::string& body) { return "<tv>" + body + "</tv>"; }

// A programme with the two required attributes around `inner`.
std::string prog(const std::string& inner, const std::string& extra = "") {
    // Both arguments are pasted in as they are, so the extra attributes need a leading space to
    // separate them from the start attribute.
    return "<programme channel=\"c1\" start=\"20240101000000 +0000\"" + extra + ">" + inner + "</programme>";
}

// Empty when accepted, else the refusal text.
std::string refusal(const std::string& document) {
    // Only XmltvError is turned into text. An exception of another type leaves this function and
    // fails the running test.
    try {
        parse_tv(document);
        return "";
    } catch (const XmltvError& e) {
        return e.what();
    }
}

struct Case {
    const char* what;
    std::string document;
    std::string expected; // "" = accepted
};

void run_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        // Names the row in a failure message. Since the check below doesn't stop the loop, one run
        // reports every row that fails.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(refusal(c.document), c.expected);
    }
}

// Input that ends early gives the same text wherever it was cut, and so does a document that never
// reaches a root. After the root has ended nothing more is judged, so even malformed junk passes
// there. Entity declarations are refused outright, internal or external. An undefined entity is a
// syntax error with a position, except when the document names an external DTD: the entity might
// be declared there, so the refusal gives its name instead.
TEST(XmltvDocument, RootAndWellFormedness) {
    // Columns count from 1 and point at the offending token. In the mismatched case the root tag
    // takes 4 characters, the channel tag 16 and the opening of the end tag 2, so the wrong name
    // starts at column 23. The repeated id follows 4 + 16 characters and is reported at 21.
    run_cases({
        {"empty tv", "<tv/>", ""},
        {"declaration, doctype, comment",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n<!-- x --><tv></tv>",
         ""},
        {"empty text", "", "unexpected end of document"},
        {"only a declaration and a comment", "<?xml version=\"1.0\"?><!-- c -->", "unexpected end of document"},
        {"words before the root", "hello <tv/>", "expected an element start, found text"},
        {"cut between programmes", "<tv>" + prog("<title>a</title>"), "unexpected end of document"},
        {"cut inside a title", "<tv><programme channel=\"c\" start=\"s\"><title>Ne", "unexpected end of document"},
        {"cut inside a tag", "<tv><programme channel=\"c\"", "unexpected end of document"},
        {"junk after the root end", "<tv></tv>junk <a><b></a>", ""},
        {"root with another name", "<guide></guide>", "Not an XMLTV document: root element `guide`"},
        {"mismatched end tag", "<tv><channel id=\"a\"></chanel></tv>", "mismatched tag at line 1, column 23"},
        {"repeated attribute", "<tv><channel id=\"a\" id=\"b\"/></tv>", "duplicate attribute at line 1, column 21"},
        {"undefined entity", tv(prog("<title>a&nbsp;b</title>")), "undefined entity at line 1, column 66"},
        {"undefined entity with an unread DTD",
         "<!DOCTYPE tv SYSTEM \"xmltv.dtd\">" + tv(prog("<title>&nbsp;</title>")), "undefined entity `nbsp`"},
        {"entity declaration", "<!DOCTYPE tv [<!ENTITY a \"b\">]><tv/>", "entity declarations are not allowed"},
        {"external entity", "<!DOCTYPE tv [<!ENTITY x SYSTEM \"/etc/passwd\">]><tv>&x;</tv>",
         "entity declarations are not allowed"},
    });
}

// Children of one name must form a single unbroken run. Any other element in between, even an
// unknown one that is otherwise skipped, makes the next occurrence a duplicate field. The rule
// holds for the channels under the root and for the display names within a channel.
TEST(XmltvDocument, ListRunsAndKeys) {
    // A display name or url with no text counts as missing its text, and blanks alone count as
    // none, whereas an empty id is still present. Text broken by a child element is two texts and
    // thus a duplicate. Loose words are ignored before the first child but refused right after a
    // display-name. The prefix of xml:lang is dropped, so it collides with a plain lang.
    run_cases({
        {"channels then programmes", tv("<channel id=\"a\"/><channel id=\"b\"/>" + prog("") + prog("")), ""},
        {"a second channel run", tv("<channel id=\"a\"/>" + prog("") + "<channel id=\"b\"/>"),
         "duplicate field `channel`"},
        {"unknown element between channels", tv("<channel id=\"a\"/><x/><channel id=\"b\"/>"),
         "duplicate field `channel`"},
        {"channel without id", tv("<channel><display-name>A</display-name></channel>"), "missing field `@id`"},
        {"empty display-name with lang", tv("<channel id=\"a\"><display-name lang=\"en\"/></channel>"),
         "missing field `$text`"},
        {"blank display-name", tv("<channel id=\"a\"><display-name>   </display-name></channel>"),
         "missing field `$text`"},
        {"channel icon with src only", tv("<channel id=\"a\"><icon src=\"x.png\"/></channel>"), ""},
        {"channel icon holding an element", tv("<channel id=\"a\"><icon><b/></icon></channel>"),
         "expected text only inside `icon`, found element `b`"},
        {"empty channel url", tv("<channel id=\"a\"><url/></channel>"), "missing field `$text`"},
        {"display-name, icon, display-name",
         tv("<channel id=\"a\"><display-name>A</display-name><icon/><display-name>B</display-name></channel>"),
         "duplicate field `display-name`"},
        {"display-name split by a child", tv("<channel id=\"a\"><display-name>A<b/>B</display-name></channel>"),
         "duplicate field `$text`"},
        {"loose text before the first child", tv("<channel id=\"a\">words<display-name>A</display-name></channel>"),
         ""},
        {"text right after a display-name", tv("<channel id=\"a\"><display-name>A</display-name> words </channel>"),
         "expected an element start after `display-name`, found text"},
        {"unknown element in channel is skipped", tv("<channel id=\"a\"><foo><bar>x</bar></foo></channel>"), ""},
        {"lang and xml:lang twice",
         tv("<channel id=\"a\"><display-name lang=\"a\" xml:lang=\"b\">A</display-name></channel>"),
         "duplicate field `@lang`"},
        {"empty channel id is present", tv("<channel id=\"\"/>"), ""},
    });
}

// The channel attribute is looked for before start, so a bare programme reports the channel. An
// attribute with an empty value counts as present, which is why an empty start is accepted here;
// whether it is a real time isn't this reader's question.
TEST(XmltvProgramme, RequiredAttributesAndValueAndLang) {
    // Title, desc and premiere allow nothing but text and a language. Refusals name an attribute
    // without its prefix, so xml:space appears as @space, while a namespace declaration keeps its
    // full name. Children may come in any order as long as each kind stays in one run. Loose words
    // pass after credits but not after a title. The content of a new element is ignored, yet a
    // second one is still a duplicate.
    run_cases({
        {"no start", tv("<programme channel=\"c\"/>"), "missing field `@start`"},
        {"neither channel nor start", tv("<programme/>"), "missing field `@channel`"},
        {"empty start is present", tv("<programme channel=\"c\" start=\"\"/>"), ""},
        {"desc before title", tv(prog("<desc>d</desc><title>t</title>")), ""},
        {"title, sub-title, title", tv(prog("<title>a</title><sub-title>b</sub-title><title>c</title>")),
         "duplicate field `title`"},
        {"title with foo attribute", tv(prog("<title lang=\"en\" foo=\"x\">a</title>")),
         "unknown field `@foo`, expected `$text` or `@lang`"},
        {"title with xml:space", tv(prog("<title xml:space=\"preserve\">a</title>")),
         "unknown field `@space`, expected `$text` or `@lang`"},
        {"title with a namespace declaration", tv(prog("<title xmlns:x=\"u\">a</title>")),
         "unknown field `@xmlns:x`, expected `$text` or `@lang`"},
        {"desc holding br", tv(prog("<desc>a<br/>b</desc>")), "unknown field `br`, expected `$text` or `@lang`"},
        {"lang twice in a title", tv(prog("<title lang=\"a\" xml:lang=\"b\">t</title>")), "duplicate field `lang`"},
        {"premiere with x", tv(prog("<premiere x=\"1\">p</premiere>")),
         "unknown field `@x`, expected `$text` or `@lang`"},
        {"words between optional children", tv(prog("<credits/> loose words <date>2020</date>")), ""},
        {"words right after a title", tv(prog("<title>a</title> loose")),
         "expected an element start after `title`, found text"},
        {"date holding an element", tv(prog("<date>20<b/>20</date>")),
         "expected text only inside `date`, found element `b`"},
        {"showview etc. as attributes", tv(prog("", " showview=\"1\" videoplus=\"2\" clumpidx=\"0/1\"")), ""},
        {"showview as a child is skipped", tv(prog("<showview><x/></showview><showview/>")), ""},
        {"two previously-shown", tv(prog("<previously-shown start=\"x\" channel=\"y\"/><previously-shown/>")),
         "duplicate field `previously-shown`"},
        {"new with content", tv(prog("<new a=\"b\">x<y/></new>")), ""},
        {"two new", tv(prog("<new/><new/>")), "duplicate field `new`"},
    });
}

// A length has to fit an unsigned 16-bit number, so 65535 passes and 70000 is too large. A leading
// plus or zero is fine, while a minus, a fraction or a lone plus is an invalid digit. Units are
// matched with their case, and they are judged before the text: a length with the unit "x" and no
// text reports the unit.
TEST(XmltvProgramme, SubRecords) {
    // How strict the reader is depends on the element. An empty value passes in a rating, but an
    // empty stereo or colour is refused. The present flag of audio must be a known spelling, so
    // "Yes" passes and "tRUE" doesn't, while the guest flag of an actor is never a reason to
    // refuse. Words after a director are taken as one more director, though after a title they
    // would be an error. An actor may have a child after its text, but not in the middle of it.
    run_cases({
        {"length 90 minutes", tv(prog("<length units=\"minutes\">90</length>")), ""},
        {"length +90 and 090",
         tv(prog("<length units=\"minutes\">+90</length>") + prog("<length units=\"hours\">090</length>")), ""},
        {"length 1.5", tv(prog("<length units=\"minutes\">1.5</length>")), "invalid digit found in string"},
        {"length lone +", tv(prog("<length units=\"minutes\">+</length>")), "invalid digit found in string"},
        {"length -5", tv(prog("<length units=\"minutes\">-5</length>")), "invalid digit found in string"},
        {"length 70000", tv(prog("<length units=\"minutes\">70000</length>")),
         "number too large to fit in target type"},
        {"length 65535", tv(prog("<length units=\"seconds\">65535</length>")), ""},
        {"units mins", tv(prog("<length units=\"mins\">90</length>")),
         "unknown variant `mins`, expected one of `seconds`, `minutes`, `hours`"},
        {"units Minutes", tv(prog("<length units=\"Minutes\">90</length>")),
         "unknown variant `Minutes`, expected one of `seconds`, `minutes`, `hours`"},
        {"length without units", tv(prog("<length>90</length>")), "missing field `@units`"},
        {"empty length with units", tv(prog("<length units=\"minutes\"/>")), "missing field `$text`"},
        {"episode-num without system", tv(prog("<episode-num>1.2.</episode-num>")), ""},
        {"empty episode-num", tv(prog("<episode-num system=\"xmltv_ns\"/>")), "missing field `$text`"},
        {"image as text without src", tv(prog("<image type=\"poster\">http://i/x.jpg</image>")), ""},
        {"image holding an element", tv(prog("<image><b/></image>")),
         "expected text only inside `image`, found element `b`"},
        {"programme icon without src", tv(prog("<icon width=\"1\"/>")), "missing field `@src`"},
        {"programme icon with empty src and a word width", tv(prog("<icon src=\"\" width=\"wide\"/>")), ""},
        {"rating icon without src", tv(prog("<rating><value>PG</value><icon/></rating>")), "missing field `@src`"},
        {"star-rating icon without src", tv(prog("<star-rating><value>3/5</value><icon/></star-rating>")),
         "missing field `@src`"},
        {"rating with only an icon", tv(prog("<rating><icon src=\"a\"/></rating>")), "missing field `value`"},
        {"rating with an empty value",
         tv(prog("<rating system=\"x\"><value/><icon src=\"a\"/><icon src=\"b\"/></rating>")), ""},
        {"rating with two values", tv(prog("<rating><value>a</value><value>b</value></rating>")),
         "duplicate field `value`"},
        {"review without type", tv(prog("<review source=\"s\">good</review>")), "missing field `@type`"},
        {"empty review with type", tv(prog("<review type=\"text\"/>")), "missing field `$text`"},
        {"actor guest flags never fail",
         tv(prog("<credits><actor guest=\"yes\">A</actor><actor guest=\"Yes\">B</actor><actor "
                 "guest=\"1\">C</actor></credits>")),
         ""},
        {"empty actor with role", tv(prog("<credits><actor role=\"r\"/></credits>")), "missing field `$text`"},
        {"actor split by an element", tv(prog("<credits><actor>A<image>x</image>B</actor></credits>")),
         "duplicate field `$text`"},
        {"actor with a trailing child", tv(prog("<credits><actor>A<image>x</image></actor></credits>")), ""},
        {"director, actor, director",
         tv(prog("<credits><director>a</director><actor>b</actor><director>c</director></credits>")),
         "duplicate field `director`"},
        {"words after a director become a director", tv(prog("<credits><director>a</director> b </credits>")), ""},
        {"director holding an element", tv(prog("<credits><director>a<b/></director></credits>")),
         "expected text only inside `director`, found element `b`"},
        {"video with an empty colour", tv(prog("<video><colour/></video>")), "missing field `$text`"},
        {"video with unrelated children", tv(prog("<video><x/><y>z</y></video>")), ""},
        {"audio present maybe", tv(prog("<audio present=\"maybe\"/>")), "invalid boolean value `maybe`"},
        {"audio present tRUE", tv(prog("<audio present=\"tRUE\"/>")), "invalid boolean value `tRUE`"},
        {"audio present Yes", tv(prog("<audio present=\"Yes\"><stereo>stereo</stereo></audio>")), ""},
        {"audio child present is skipped", tv(prog("<audio><present>maybe</present></audio>")), ""},
        {"audio with an empty stereo", tv(prog("<audio><stereo/></audio>")), "missing field `$text`"},
        {"bad boolean before a missing field", tv(prog("<length units=\"x\"/>")),
         "unknown variant `x`, expected one of `seconds`, `minutes`, `hours`"},
        {"subtitles with a language", tv(prog("<subtitles type=\"teletext\"><language>English</language></subtitles>")),
         ""},
        {"subtitles language with an attribute",
         tv(prog("<subtitles><language code=\"en\">English</language></subtitles>")),
         "unknown field `@code`, expected `$text` or `@lang`"},
        {"empty credits, video, audio, subtitles",
         tv(prog("<credits/><video/><audio/><subtitles/><previously-shown/>")), ""},
    });
}

TEST(XmltvRecords, KeepsTheFieldsTheGuideUses) {
    const Tv doc = parse_tv(
        "<?xml version=\"1.0\"?><tv>"
        "<channel id=\"a\"><display-name>  One  </display-name><display-name lang=\"de\">Eins</display-name></channel>"
        "<channel id=\"b\"><icon src=\"i\"/></channel>"
        "<programme channel=\"a\" start=\"1\" stop=\"2\"><title xml:lang=\"de\">Tom &amp; Jerry</title>"
        "<title>Second</title><desc>  News <!-- c --> today </desc><category>Kids</category><category>B</category>"
        "<rating><value>PG</value><icon src=\"rating.png\"/></rating>"
        "<icon src=\"first.png\"/><icon src=\"second.png\"/><language/></programme>"
        "<programme channel=\"a\" start=\"3\"><title/><desc><![CDATA[<b>raw</b>]]> tail</desc></programme>"
        "</tv>");
    ASSERT_EQ(doc.channels.size(), 2u);
    EXPECT_EQ(doc.channels[0].id, "a");
    // Surrounding blanks are trimmed and the first of several display names is kept, so the German
    // one is read and dropped. The same first-wins rule gives the title, category and icon below.
    EXPECT_EQ(doc.channels[0].display_name, "One");
    EXPECT_EQ(doc.channels[1].display_name, std::nullopt);
    ASSERT_EQ(doc.programmes.size(), 2u);
    const Programme& p = doc.programmes[0];
    EXPECT_EQ(p.channel, "a");
    // Times stay as raw text at this stage, so even "1" is kept without complaint.
    EXPECT_EQ(p.start, "1");
    EXPECT_EQ(p.stop, "2");
    EXPECT_EQ(p.title, "Tom & Jerry");
    // The comment vanishes and the texts on both sides are joined. The blank from each side
    // remains, which makes two, as only the ends are trimmed.
    EXPECT_EQ(p.desc, "News  today");
    EXPECT_EQ(p.category, "Kids");
    // The icon inside the rating comes earlier in the document but belongs to the rating, so it
    // must not be taken for the programme's own.
    EXPECT_EQ(p.icon, "first.png");
    EXPECT_EQ(p.language, ""); // an empty language element is present with the empty text
    const Programme& q = doc.programmes[1];
    EXPECT_EQ(q.stop, std::nullopt);
    // An empty title is kept as present with empty text, unlike an empty display-name, which is
    // refused.
    EXPECT_EQ(q.title, "");
    // Markup inside CDATA is plain text, and it joins the ordinary text that follows it.
    EXPECT_EQ(q.desc, "<b>raw</b> tail");
    EXPECT_EQ(q.icon, std::nullopt);
    EXPECT_EQ(q.language, std::nullopt);
}

TEST(XmltvReader, SameResultWhateverThePieceSize) {
    // The text holds characters of two and three bytes. Pieces of one byte cut through all of
    // them, so the reader has to carry unfinished characters and tags over from one feed to the
    // next.
    const std::string doc = tv("<channel id=\"a\"><display-name>Caf\xc3\xa9 \xe2\x82\xac</display-name></channel>" +
                               prog("<title>T\xc3\xa9l\xc3\xa9</title><desc>x</desc>"));
    // The last size passes the whole document in a single feed, as the reference for the split
    // ones.
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{7}, doc.size()}) {
        SCOPED_TRACE(piece);
        // Takes over each record as the reader hands it out, so the test can look at them after
        // the reader is done.
        struct Collect : XmltvSink {
            std::vector<TvChannel> channels;
            std::vector<Programme> programmes;
            void on_channel(TvChannel&& c) override { channels.push_back(std::move(c)); }
            void on_programme(Programme&& p) override { programmes.push_back(std::move(p)); }
        } sink;
        XmltvReader reader(sink);
        // The final piece is cut to what is left, because the document length need not be a
        // multiple of the piece size.
        for (std::size_t at = 0; at < doc.size(); at += piece)
            reader.feed(doc.data() + at, std::min(piece, doc.size() - at));
        // Tells the reader that no more input follows, so it has to come after the last piece and
        // before the results are checked.
        reader.finish();
        ASSERT_EQ(sink.channels.size(), 1u);
        EXPECT_EQ(sink.channels[0].display_name, "Caf\xc3\xa9 \xe2\x82\xac");
        ASSERT_EQ(sink.programmes.size(), 1u);
        EXPECT_EQ(sink.programmes[0].title, "T\xc3\xa9l\xc3\xa9");
    }
}

} // namespace
} // namespace corvane::epg
