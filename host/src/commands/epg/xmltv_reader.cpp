/*
 * Turns decoded XMLTV text into channel and programme records, handed to the sink as their
 * elements close. Expat calls back into State, which keeps a stack of Frames for the open elements
 * and looks names up in the field tables; these say which fields exist, how often they may occur
 * and which texts are kept. Fields that are not kept are still counted. Errors thrown in a
 * callback are stored there and thrown again once expat has returned. Pieces go in through feed,
 * or buffer plus feed_buffer, and finish must follow to notice a cut-off document.
 */
#include "commands/epg/xmltv_reader.hpp"

#include <cstdint>
#include <cstring>

#include <expat.h>

namespace corvane::epg {

namespace {

// The numeric value of a record kind is its index in SCHEMAS. Text and Skip have no schema and
// must stay behind the records.
enum class Kind : std::uint8_t {
    Tv,
    Channel,
    TextWithLang,
    Icon,
    Url,
    ValueAndLang,
    Programme,
    Credits,
    Actor,
    Video,
    Audio,
    TagWithOnlyText,
    Length,
    Rating,
    Review,
    Subtitles,
    EpisodeNum,
    PreviouslyShown,
    // Not records: an element read as text, and one passed over whole.
    Text,
    Skip,
};

// Where a field's value comes from. Attributes and children are matched by name, and each search
// considers its own sort alone, so the channel attribute of a programme is not confused with a
// child of that name. Text is found through Schema::text_field.
enum class From : std::uint8_t { Attr, Text, Child };
// How often a field may occur. Required must have been seen by the end tag; List permits one
// unbroken run of equal elements; the others permit a single one. A missing Default delivers an
// empty text if its capture is Target.
enum class Card : std::uint8_t { Required, Optional, List, Default };
// How a value is treated. Record opens a frame with its own schema, TextChild an element that may
// hold no elements and whose text is not read, and Flag passes the element over whole. Bool and
// Units are checked on attributes and Number on element text; Text and YesNo accept any string.
enum class Value : std::uint8_t { Text, Record, TextChild, Bool, YesNo, Number, Units, Flag };

// Where a captured text goes: a concrete slot, or the slot chosen by the
// parent field (Target) that opened this element.
enum class Capture : std::uint8_t {
    None,
    Target,
    ChannelId,
    DisplayName,
    ProgChannel,
    ProgStart,
    ProgStop,
    Title,
    Desc,
    Category,
    Language,
    IconSrc,
};

// The lookup compares name while errors show label: a channel's `id` is searched for as such, and
// its absence is reported as `@id`. kind is read for Record values, and capture stays None where
// the value is not kept.
struct Field {
    std::string_view name; // attribute or element name; unused for $text
    const char* label;     // as named in messages
    From from;
    Card card;
    Value value;
    Kind kind = Kind::Skip; // record kind of a Record value
    Capture capture = Capture::None;
};

// checked spares the end tag a walk over the table: on_end looks at single fields just when one of
// these bits is absent from Frame::filled.
struct Schema {
    const Field* fields;
    std::uint8_t count;
    std::int8_t text_field; // index of the $text field, or -1
    bool strict;            // ValueAndLang: unknown keys fail
    std::uint64_t checked;  // fields that need a look at the end tag when absent
};

constexpr Field TV_FIELDS[] = {
    {"source-info-url", "@source-info-url", From::Attr, Card::Optional, Value::Text},
    {"source-info-name", "@source-info-name", From::Attr, Card::Optional, Value::Text},
    {"source-data-url", "@source-data-url", From::Attr, Card::Optional, Value::Text},
    {"generator-info-name", "@generator-info-name", From::Attr, Card::Optional, Value::Text},
    {"generator-info-url", "@generator-info-url", From::Attr, Card::Optional, Value::Text},
    {"channel", "channel", From::Child, Card::List, Value::Record, Kind::Channel},
    {"programme", "programme", From::Child, Card::List, Value::Record, Kind::Programme},
};

// Of a channel the id and the first display-name are kept. The icon here is a TextChild, so its
// attributes are ignored, unlike a programme's icon, which is an Icon record.
constexpr Field CHANNEL_FIELDS[] = {
    {"id", "@id", From::Attr, Card::Required, Value::Text, Kind::Skip, Capture::ChannelId},
    {"display-name", "display-name", From::Child, Card::List, Value::Record, Kind::TextWithLang, Capture::DisplayName},
    {"icon", "icon", From::Child, Card::List, Value::TextChild, Kind::Text},
    {"url", "url", From::Child, Card::List, Value::Record, Kind::Url},
};

// The text is required: an empty or blank category fails with missing field `$text`, whereas an
// empty title, which uses ValueAndLang, gives an empty string.
constexpr Field TEXT_WITH_LANG_FIELDS[] = {
    {"", "$text", From::Text, Card::Required, Value::Text, Kind::Skip, Capture::Target},
    {"lang", "@lang", From::Attr, Card::Optional, Value::Text},
};

constexpr Field ICON_FIELDS[] = {
    {"src", "@src", From::Attr, Card::Required, Value::Text, Kind::Skip, Capture::Target},
    {"width", "@width", From::Attr, Card::Optional, Value::Text},
    {"height", "@height", From::Attr, Card::Optional, Value::Text},
};

constexpr Field URL_FIELDS[] = {
    {"", "$text", From::Text, Card::Required, Value::Text},
    {"system", "@system", From::Attr, Card::Optional, Value::Text},
};

// The one strict schema: an attribute other than lang, or a child element, fails the document.
// Default together with Target makes an empty element deliver an empty text instead of failing.
constexpr Field VALUE_AND_LANG_FIELDS[] = {
    {"", "text", From::Text, Card::Default, Value::Text, Kind::Skip, Capture::Target},
    {"lang", "lang", From::Attr, Card::Optional, Value::Text},
};

// Bit i of Frame::filled stands for entry i, so this table may not pass 64 entries. Entries
// without a Capture are not stored, yet a second date or a malformed length still fails the
// document.
constexpr Field PROGRAMME_FIELDS[] = {
    {"channel", "@channel", From::Attr, Card::Required, Value::Text, Kind::Skip, Capture::ProgChannel},
    {"start", "@start", From::Attr, Card::Required, Value::Text, Kind::Skip, Capture::ProgStart},
    {"stop", "@stop", From::Attr, Card::Optional, Value::Text, Kind::Skip, Capture::ProgStop},
    {"pdc-start", "@pdc-start", From::Attr, Card::Optional, Value::Text},
    {"vps-start", "@vps-start", From::Attr, Card::Optional, Value::Text},
    {"showview", "@showview", From::Attr, Card::Optional, Value::Text},
    {"videoplus", "@videoplus", From::Attr, Card::Optional, Value::Text},
    {"clumpidx", "@clumpidx", From::Attr, Card::Optional, Value::Text},
    {"title", "title", From::Child, Card::List, Value::Record, Kind::ValueAndLang, Capture::Title},
    {"sub-title", "sub-title", From::Child, Card::List, Value::Record, Kind::ValueAndLang},
    {"desc", "desc", From::Child, Card::List, Value::Record, Kind::ValueAndLang, Capture::Desc},
    {"credits", "credits", From::Child, Card::Optional, Value::Record, Kind::Credits},
    {"date", "date", From::Child, Card::Optional, Value::TextChild, Kind::Text},
    {"category", "category", From::Child, Card::List, Value::Record, Kind::TextWithLang, Capture::Category},
    {"keyword", "keyword", From::Child, Card::List, Value::Record, Kind::ValueAndLang},
    {"language", "language", From::Child, Card::Optional, Value::Record, Kind::ValueAndLang, Capture::Language},
    {"orig-language", "orig-language", From::Child, Card::Optional, Value::Record, Kind::ValueAndLang},
    {"length", "length", From::Child, Card::Optional, Value::Record, Kind::Length},
    {"icon", "icon", From::Child, Card::List, Value::Record, Kind::Icon, Capture::IconSrc},
    {"url", "url", From::Child, Card::List, Value::Record, Kind::Url},
    {"country", "country", From::Child, Card::List, Value::Record, Kind::TextWithLang},
    {"episode-num", "episode-num", From::Child, Card::List, Value::Record, Kind::EpisodeNum},
    {"video", "video", From::Child, Card::Optional, Value::Record, Kind::Video},
    {"audio", "audio", From::Child, Card::Optional, Value::Record, Kind::Audio},
    {"previously-shown", "previously-shown", From::Child, Card::Optional, Value::Record, Kind::PreviouslyShown},
    {"premiere", "premiere", From::Child, Card::Optional, Value::Record, Kind::ValueAndLang},
    {"last-chance", "last-chance", From::Child, Card::Optional, Value::Record, Kind::ValueAndLang},
    {"new", "new", From::Child, Card::Optional, Value::Flag, Kind::Skip},
    {"subtitles", "subtitles", From::Child, Card::List, Value::Record, Kind::Subtitles},
    {"rating", "rating", From::Child, Card::List, Value::Record, Kind::Rating},
    {"star-rating", "star-rating", From::Child, Card::List, Value::Record, Kind::Rating},
    {"review", "review", From::Child, Card::List, Value::Record, Kind::Review},
    {"image", "image", From::Child, Card::List, Value::TextChild, Kind::Text},
};

// No credit is kept, but the shape is checked: actors, a writer and then another actor fail as
// duplicate field `actor`.
constexpr Field CREDITS_FIELDS[] = {
    {"director", "director", From::Child, Card::List, Value::TextChild, Kind::Text},
    {"actor", "actor", From::Child, Card::List, Value::Record, Kind::Actor},
    {"writer", "writer", From::Child, Card::List, Value::TextChild, Kind::Text},
    {"adapter", "adapter", From::Child, Card::List, Value::TextChild, Kind::Text},
    {"producer", "producer", From::Child, Card::List, Value::TextChild, Kind::Text},
    {"composer", "composer", From::Child, Card::List, Value::TextChild, Kind::Text},
    {"editor", "editor", From::Child, Card::List, Value::TextChild, Kind::Text},
    {"presenter", "presenter", From::Child, Card::List, Value::TextChild, Kind::Text},
    {"commentator", "commentator", From::Child, Card::List, Value::TextChild, Kind::Text},
    {"guest", "guest", From::Child, Card::List, Value::TextChild, Kind::Text},
};

// guest is Default without a Target capture, so its absence is not looked at and delivers nothing.
constexpr Field ACTOR_FIELDS[] = {
    {"", "$text", From::Text, Card::Required, Value::Text},
    {"role", "@role", From::Attr, Card::Optional, Value::Text},
    {"guest", "@guest", From::Attr, Card::Default, Value::YesNo},
};

constexpr Field VIDEO_FIELDS[] = {
    {"present", "present", From::Child, Card::Optional, Value::Record, Kind::TagWithOnlyText},
    {"colour", "colour", From::Child, Card::Optional, Value::Record, Kind::TagWithOnlyText},
    {"aspect", "aspect", From::Child, Card::Optional, Value::Record, Kind::TagWithOnlyText},
    {"quality", "quality", From::Child, Card::Optional, Value::Record, Kind::TagWithOnlyText},
};

constexpr Field AUDIO_FIELDS[] = {
    {"present", "@present", From::Attr, Card::Optional, Value::Bool},
    {"stereo", "stereo", From::Child, Card::Optional, Value::Record, Kind::TagWithOnlyText},
};

constexpr Field TAG_WITH_ONLY_TEXT_FIELDS[] = {
    {"", "$text", From::Text, Card::Required, Value::Text},
};

// Both entries are required, so a length without units fails. The text must be a whole number up
// to 65535, for example 90 with units `minutes`.
constexpr Field LENGTH_FIELDS[] = {
    {"", "$text", From::Text, Card::Required, Value::Number},
    {"units", "@units", From::Attr, Card::Required, Value::Units},
};

// Serves rating and star-rating alike. value must occur exactly once; it counts as present from
// its start tag, so it may be empty.
constexpr Field RATING_FIELDS[] = {
    {"value", "value", From::Child, Card::Required, Value::TextChild, Kind::Text},
    {"icon", "icon", From::Child, Card::List, Value::Record, Kind::Icon},
    {"system", "@system", From::Attr, Card::Optional, Value::Text},
};

constexpr Field REVIEW_FIELDS[] = {
    {"", "$text", From::Text, Card::Required, Value::Text},
    {"type", "@type", From::Attr, Card::Required, Value::Text},
    {"source", "@source", From::Attr, Card::Optional, Value::Text},
    {"reviewer", "@reviewer", From::Attr, Card::Optional, Value::Text},
    {"lang", "@lang", From::Attr, Card::Optional, Value::Text},
};

constexpr Field SUBTITLES_FIELDS[] = {
    {"language", "language", From::Child, Card::Optional, Value::Record, Kind::ValueAndLang},
    {"type", "@type", From::Attr, Card::Optional, Value::Text},
};

constexpr Field EPISODE_NUM_FIELDS[] = {
    {"", "$text", From::Text, Card::Required, Value::Text},
    {"system", "@system", From::Attr, Card::Optional, Value::Text},
};

constexpr Field PREVIOUSLY_SHOWN_FIELDS[] = {
    {"start", "@start", From::Attr, Card::Optional, Value::Text},
    {"channel", "@channel", From::Attr, Card::Optional, Value::Text},
};

// Derives the lookup data of a table at compile time: the index of its text entry and the mask of
// entries to look at when absent. LENGTH_FIELDS gives text index 0 and mask binary 11. A Default
// entry joins the mask only with a Target capture, since only then is there an empty text to
// deliver.
template <std::size_t N>
constexpr Schema schema_of(const Field (&fields)[N], bool strict = false) {
    std::int8_t text = -1;
    std::uint64_t checked = 0;
    for (std::size_t i = 0; i < N; ++i) {
        if (fields[i].from == From::Text)
            text = static_cast<std::int8_t>(i);
        if (fields[i].card == Card::Required ||
            (fields[i].card == Card::Default && fields[i].capture == Capture::Target))
            checked |= std::uint64_t{1} << i;
    }
    return Schema{fields, static_cast<std::uint8_t>(N), text, strict, checked};
}

// Must follow the order of Kind, from Tv to PreviouslyShown; a kind added in one of the two places
// alone would shift the schemas of the kinds after it.
constexpr Schema SCHEMAS[] = {
    schema_of(TV_FIELDS),        schema_of(CHANNEL_FIELDS),     schema_of(TEXT_WITH_LANG_FIELDS),
    schema_of(ICON_FIELDS),      schema_of(URL_FIELDS),         schema_of(VALUE_AND_LANG_FIELDS, true),
    schema_of(PROGRAMME_FIELDS), schema_of(CREDITS_FIELDS),     schema_of(ACTOR_FIELDS),
    schema_of(VIDEO_FIELDS),     schema_of(AUDIO_FIELDS),       schema_of(TAG_WITH_ONLY_TEXT_FIELDS),
    schema_of(LENGTH_FIELDS),    schema_of(RATING_FIELDS),      schema_of(REVIEW_FIELDS),
    schema_of(SUBTITLES_FIELDS), schema_of(EPISODE_NUM_FIELDS), schema_of(PREVIOUSLY_SHOWN_FIELDS),
};
static_assert(sizeof(PROGRAMME_FIELDS) / sizeof(Field) <= 64, "filled fields are a 64-bit mask");

std::string quoted(std::string_view what, std::string_view name) {
    std::string out(what);
    out += " `";
    out += name;
    out += '`';
    return out;
}

[[noreturn]] void fail(std::string message) { throw XmltvError(std::move(message)); }

// The name after a namespace prefix.
std::string_view local_name(const char* name) {
    // The split is at the first colon: `a:title` gives `title` and `a:b:c` gives `b:c`. One pass
    // finds both the colon and the end.
    const char* colon = nullptr;
    const char* p = name;
    for (; *p; ++p)
        if (*p == ':' && !colon)
            colon = p;
    return colon ? std::string_view(colon + 1, static_cast<std::size_t>(p - colon - 1))
                 : std::string_view(name, static_cast<std::size_t>(p - name));
}

// Length and first letter settle most misses without a call to memcmp.
inline bool same_name(std::string_view field, std::string_view name) {
    // Text entries have empty names that must match nothing; the test for an empty name ensures
    // that and guards the read of the first letter.
    return field.size() == name.size() && !name.empty() && field[0] == name[0] &&
           std::memcmp(field.data(), name.data(), name.size()) == 0;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trim(std::string_view text) {
    std::size_t b = 0, e = text.size();
    while (b < e && is_space(text[b]))
        ++b;
    while (e > b && is_space(text[e - 1]))
        --e;
    return text.substr(b, e - b);
}

// Compares whole words without trimming or case folding: `Yes` passes, `yEs` fails.
void check_bool(const char* text) {
    static constexpr const char* WORDS[] = {"true",  "True",  "TRUE",  "t", "1", "yes", "Yes", "YES", "y",
                                            "false", "False", "FALSE", "f", "0", "no",  "No",  "NO",  "n"};
    for (const char* word : WORDS)
        if (std::strcmp(word, text) == 0)
            return;
    fail(quoted("invalid boolean value", text));
}

// Accepts what an unsigned 16-bit number can hold, with an optional plus sign. `65535` and `+60`
// pass; `70000x` reports the invalid digit rather than the size, because the scan goes on after
// the overflow.
void check_number(std::string_view text) {
    if (text.empty())
        fail("cannot parse integer from empty string");
    std::size_t i = text[0] == '+' ? 1 : 0;
    if (i == text.size())
        fail("invalid digit found in string");
    std::uint32_t value = 0;
    bool too_large = false;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            fail("invalid digit found in string");
        value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');
        // The clamp keeps the next step at 65536 * 10 + 9 = 655369 or less, well inside 32 bits
        // however many digits follow.
        if (value > 65535) {
            too_large = true;
            value = 65536; // keep scanning: a later bad digit is reported first
        }
    }
    if (too_large)
        fail("number too large to fit in target type");
}

void check_units(const char* text) {
    if (std::strcmp(text, "seconds") == 0 || std::strcmp(text, "minutes") == 0 || std::strcmp(text, "hours") == 0)
        return;
    fail(quoted("unknown variant", text) + ", expected one of `seconds`, `minutes`, `hours`");
}

[[noreturn]] void fail_unknown(std::string_view key) {
    fail(quoted("unknown field", key) + ", expected `$text` or `@lang`");
}

// State of one open element. For records, filled and open_list enforce how often fields occur; for
// a skipped element, skip_depth counts the elements open inside it, so unknown content of any
// depth takes one frame.
struct Frame {
    Kind kind = Kind::Skip;
    Capture target = Capture::None;
    std::int8_t open_list = -1; // field index of the list run still open
    bool has_text = false;      // non-blank text since the last tag
    bool keep_text = false;     // the text itself is needed
    std::uint32_t skip_depth = 0;
    std::uint64_t filled = 0;
    // A view into the static field tables, so it stays valid for the life of the frame.
    std::string_view name; // field name of a text element, for messages
};

} // namespace

// Expat holds a raw pointer to this object as user data, so it must stay at one address while the
// parser lives. done and failed are final: nothing resets them.
struct XmltvReader::State {
    explicit State(XmltvSink& s) : sink(s) {}

    XmltvSink& sink;
    struct ParserFree {
        void operator()(XML_Parser p) const { XML_ParserFree(p); }
    };
    std::unique_ptr<XML_ParserStruct, ParserFree> parser;
    std::vector<Frame> stack;
    // One buffer serves the whole stack because a tag settles it: on_start flushes the parent's
    // text before it opens a child, and opening or closing a frame clears the buffer.
    std::string text; // pending text of the top frame when kept
    bool root_seen = false;
    bool done = false;
    bool failed = false;
    std::string error; // kept from a callback until the parser has stopped

    // The records being filled. One of each is enough, since channel and programme records open
    // under tv alone and so cannot nest.
    TvChannel channel;
    Programme programme;

    // Stores a captured text in the record under construction. A later item of a list has no slot,
    // so its Target capture arrives as None and the value is dropped.
    void deliver(Capture slot, std::string_view value) {
        switch (slot) {
        case Capture::None:
        case Capture::Target:
            break;
        case Capture::ChannelId:
            channel.id.assign(value);
            break;
        case Capture::DisplayName:
            channel.display_name.emplace(value);
            break;
        case Capture::ProgChannel:
            programme.channel.assign(value);
            break;
        case Capture::ProgStart:
            programme.start.assign(value);
            break;
        case Capture::ProgStop:
            programme.stop.emplace(value);
            break;
        case Capture::Title:
            programme.title.emplace(value);
            break;
        case Capture::Desc:
            programme.desc.emplace(value);
            break;
        case Capture::Category:
            programme.category.emplace(value);
            break;
        case Capture::Language:
            programme.language.emplace(value);
            break;
        case Capture::IconSrc:
            programme.icon.emplace(value);
            break;
        }
    }

    static bool is_record(Kind kind) { return kind != Kind::Text && kind != Kind::Skip; }

    // Marks a field as seen and rejects a second sighting. Attributes, text and children share the
    // mask; `a:id` beside `id` is a duplicate, because prefixes are stripped before the lookup.
    void fill(Frame& frame, const Schema& schema, std::size_t index) {
        const std::uint64_t bit = std::uint64_t{1} << index;
        if (frame.filled & bit)
            fail(quoted("duplicate field", schema.fields[index].label));
        frame.filled |= bit;
    }

    // target is the slot chosen by the parent. A field of this element captured as Target writes
    // there, which lets one schema such as ValueAndLang serve title, desc and language. Attributes
    // of Text and Skip frames are not looked at.
    void open_frame(Kind kind, Capture target, const XML_Char** attrs, std::string_view name) {
        Frame frame;
        frame.kind = kind;
        frame.target = target;
        frame.name = name;
        if (is_record(kind)) {
            const Schema& schema = SCHEMAS[static_cast<int>(kind)];
            // attrs holds names and values in turn and ends with a null name.
            for (const XML_Char** a = attrs; *a; a += 2) {
                const char* raw = a[0];
                // Without this test `xmlns:src` would be cut to `src` and taken for an icon's
                // source. A namespace declaration matches no field, so it is ignored, except that
                // a strict element fails on it.
                const bool ns_decl =
                    raw[0] == 'x' && std::strncmp(raw, "xmlns", 5) == 0 && (raw[5] == '\0' || raw[5] == ':');
                const std::string_view local = ns_decl ? std::string_view(raw) : local_name(raw);
                int index = -1;
                if (!ns_decl)
                    for (std::uint8_t i = 0; i < schema.count; ++i)
                        if (schema.fields[i].from == From::Attr && same_name(schema.fields[i].name, local)) {
                            index = i;
                            break;
                        }
                if (index < 0) {
                    if (schema.strict)
                        fail_unknown("@" + std::string(local));
                    continue;
                }
                fill(frame, schema, static_cast<std::size_t>(index));
                const Field& field = schema.fields[index];
                switch (field.value) {
                case Value::Bool:
                    check_bool(a[1]);
                    break;
                case Value::Units:
                    check_units(a[1]);
                    break;
                default:
                    break;
                }
                if (field.capture != Capture::None)
                    deliver(field.capture == Capture::Target ? target : field.capture, a[1]);
            }
            // Text is copied only when it is needed: a Target slot waits for it, or it must be
            // checked as a number. Otherwise, as for a programme's second title, has_text alone
            // records that there was some.
            frame.keep_text =
                schema.text_field >= 0 &&
                ((target != Capture::None && schema.fields[schema.text_field].capture == Capture::Target) ||
                 schema.fields[schema.text_field].value == Value::Number);
        }
        stack.push_back(frame);
        text.clear();
    }

    // Text met at a tag boundary of the top frame.
    void flush_text() {
        Frame& frame = stack.back();
        if (!frame.has_text)
            return;
        // Cleared first, so the same text is not counted again at the next tag.
        frame.has_text = false;
        if (!is_record(frame.kind))
            return;
        const Schema& schema = SCHEMAS[static_cast<int>(frame.kind)];
        // While a list run is open, the kind of list decides about text between its items: credits
        // tolerate it after a director, a TextChild, but tv fails on words after a channel, a
        // Record.
        if (frame.open_list >= 0) {
            if (schema.fields[frame.open_list].value == Value::TextChild)
                return; // one more text item
            fail(quoted("expected an element start after", schema.fields[frame.open_list].name) + ", found text");
        }
        // Schemas without a text entry ignore stray text, for instance words before the first
        // child of tv.
        if (schema.text_field < 0)
            return;
        // Text may come in one stretch only. A category holding `News`, an unknown element and
        // then `Live` fills the entry twice and fails as duplicate field `$text`.
        fill(frame, schema, static_cast<std::size_t>(schema.text_field));
        const Field& field = schema.fields[schema.text_field];
        if (frame.keep_text) {
            const std::string_view value = trim(text);
            if (field.value == Value::Number)
                check_number(value);
            if (field.capture == Capture::Target)
                deliver(frame.target, value);
        }
        text.clear();
    }

    void on_start(const XML_Char* name, const XML_Char** attrs) {
        const std::string_view local = local_name(name);
        // The prefix is stripped before the comparison, so a root such as `x:tv` is accepted; the
        // message shows the full name.
        if (!root_seen) {
            root_seen = true;
            if (local != "tv")
                fail(quoted("Not an XMLTV document: root element", name));
            open_frame(Kind::Tv, Capture::None, attrs, {});
            return;
        }
        Frame& frame = stack.back();
        switch (frame.kind) {
        // Elements inside a skipped one get no frame, just a count that on_end takes down again.
        case Kind::Skip:
            ++frame.skip_depth;
            return;
        case Kind::Text:
            fail(quoted("expected text only inside", frame.name) + quoted(", found element", name));
        default:
            break;
        }
        // The parent's text must be settled before the lookup, because flush_text judges it by the
        // open_list that was valid before this tag.
        flush_text();
        const Schema& schema = SCHEMAS[static_cast<int>(frame.kind)];
        int index = -1;
        // Items of a list run repeat one name: try it first.
        if (frame.open_list >= 0 && same_name(schema.fields[frame.open_list].name, local)) {
            index = frame.open_list;
        } else {
            for (std::uint8_t i = 0; i < schema.count; ++i)
                if (schema.fields[i].from == From::Child && same_name(schema.fields[i].name, local)) {
                    index = i;
                    break;
                }
        }
        bool first_item = true;
        // Another item of the open run: its bit in filled is already set and must not be tested
        // again.
        if (index >= 0 && frame.open_list == index) {
            first_item = false;
        } else {
            // Any other element ends the run, an unknown one included. In tv the order channel,
            // programme, channel therefore fails as duplicate field `channel`.
            frame.open_list = -1;
            if (index < 0) {
                if (schema.strict)
                    fail_unknown(local);
                open_frame(Kind::Skip, Capture::None, attrs, {});
                return;
            }
            fill(frame, schema, static_cast<std::size_t>(index));
            if (schema.fields[index].card == Card::List)
                frame.open_list = static_cast<std::int8_t>(index);
        }
        const Field& field = schema.fields[index];
        // Just the first item of a list gets the slot, so a programme with two titles keeps the
        // first.
        const Capture target = first_item ? field.capture : Capture::None;
        switch (field.value) {
        case Value::Record:
            open_frame(field.kind, target, attrs, {});
            break;
        case Value::TextChild:
            open_frame(Kind::Text, target, attrs, field.name);
            break;
        // Flag elements land here: `new` is noted in filled and its content is passed over.
        default:
            open_frame(Kind::Skip, Capture::None, attrs, {});
            break;
        }
    }

    void on_end() {
        Frame& frame = stack.back();
        // This end tag belongs to an element counted in skip_depth. At depth zero it is the
        // skipped element's own, and its frame is popped below.
        if (frame.kind == Kind::Skip && frame.skip_depth > 0) {
            --frame.skip_depth;
            return;
        }
        if (is_record(frame.kind)) {
            flush_text();
            const Schema& schema = SCHEMAS[static_cast<int>(frame.kind)];
            // The mask test avoids the walk when no checked entry is absent. Attributes were read
            // at the start tag and the last text was flushed just above, so a bit still missing
            // here is final.
            for (std::uint8_t i = 0; (schema.checked & ~frame.filled) != 0 && i < schema.count; ++i) {
                const Field& field = schema.fields[i];
                if (frame.filled & (std::uint64_t{1} << i))
                    continue;
                if (field.card == Card::Required)
                    fail(quoted("missing field", field.label));
                if (field.card == Card::Default && field.capture == Capture::Target)
                    deliver(frame.target, "");
            }
        }
        // Copied because pop_back destroys the Frame that frame refers to.
        const Kind kind = frame.kind;
        stack.pop_back();
        text.clear();
        switch (kind) {
        case Kind::Channel:
            // The record goes out before the document is known to be complete, so a later error
            // does not take it back. The member is then reset, since values left in it could show
            // up in a later channel that lacks them.
            sink.on_channel(std::move(channel));
            channel = TvChannel{};
            break;
        case Kind::Programme:
            sink.on_programme(std::move(programme));
            programme = Programme{};
            break;
        case Kind::Tv:
            // Input after the end tag of tv is not looked at. done must be set here because a
            // stopped parser returns an error status, and the callers use done to tell this stop
            // from a failure.
            done = true;
            XML_StopParser(parser.get(), XML_FALSE);
            break;
        default:
            break;
        }
    }

    // Expat may deliver one text in several pieces, so has_text and the buffer build up across
    // calls until the next tag.
    void on_text(const XML_Char* s, int len) {
        Frame& frame = stack.back();
        if (frame.kind == Kind::Skip || frame.kind == Kind::Text)
            return;
        // Blanks are appended as well, since one may stand between two words; trim removes the
        // outer ones at the flush.
        if (frame.keep_text) {
            text.append(s, static_cast<std::size_t>(len));
            if (!frame.has_text)
                for (int i = 0; i < len; ++i)
                    if (!is_space(s[i])) {
                        frame.has_text = true;
                        break;
                    }
            return;
        }
        // One non-blank character settles the question, so later pieces are not scanned.
        if (frame.has_text)
            return;
        for (int i = 0; i < len; ++i)
            if (!is_space(s[i])) {
                frame.has_text = true;
                return;
            }
    }

    // Keeps the first message: expat may still run a handler after a stop, and a second failure
    // must not hide the cause.
    void stop_with(std::string message) {
        if (failed)
            return;
        failed = true;
        error = std::move(message);
        XML_StopParser(parser.get(), XML_FALSE);
    }

    // Expat callbacks: nothing may unwind through the C parser.
    static void XMLCALL start_cb(void* user, const XML_Char* name, const XML_Char** attrs) {
        auto* self = static_cast<State*>(user);
        try {
            self->on_start(name, attrs);
        } catch (const std::exception& e) {
            self->stop_with(e.what());
        }
    }
    static void XMLCALL end_cb(void* user, const XML_Char*) {
        auto* self = static_cast<State*>(user);
        try {
            self->on_end();
        } catch (const std::exception& e) {
            self->stop_with(e.what());
        }
    }
    static void XMLCALL text_cb(void* user, const XML_Char* s, int len) {
        auto* self = static_cast<State*>(user);
        if (self->stack.empty())
            return;
        try {
            self->on_text(s, len);
        } catch (const std::exception& e) {
            self->stop_with(e.what());
        }
    }
    static void XMLCALL entity_decl_cb(void* user, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                       const XML_Char*, const XML_Char*, const XML_Char*) {
        // The declaration itself ends the parse, whether or not the entity is used later. The
        // predefined entities of XML need no declaration and are not affected.
        static_cast<State*>(user)->stop_with("entity declarations are not allowed");
    }
    // With an external DTD named but not loaded, expat passes unknown entities here.
    static void XMLCALL skipped_entity_cb(void* user, const XML_Char* name, int) {
        auto* self = static_cast<State*>(user);
        // Building the quoted message allocates and may throw; the fixed text then takes its
        // place, and the parse stops either way.
        try {
            self->stop_with(quoted("undefined entity", name));
        } catch (...) {
            self->stop_with("undefined entity");
        }
    }

    // A message stored by a callback goes first, because expat itself would just report an aborted
    // parse.
    [[noreturn]] void raise_parser_error() {
        if (failed)
            fail(error);
        const XML_Error code = XML_GetErrorCode(parser.get());
        switch (code) {
        // These codes share one message because the input ran out, be it between tags, inside a
        // token, inside a character or inside CDATA.
        case XML_ERROR_NO_ELEMENTS:
        case XML_ERROR_UNCLOSED_TOKEN:
        case XML_ERROR_PARTIAL_CHAR:
        case XML_ERROR_UNCLOSED_CDATA_SECTION:
            fail("unexpected end of document");
        case XML_ERROR_SYNTAX:
            if (!root_seen)
                fail("expected an element start, found text");
            break;
        default:
            break;
        }
        // Expat counts columns from zero, hence the plus one.
        fail(std::string(XML_ErrorString(code)) + " at line " + std::to_string(XML_GetCurrentLineNumber(parser.get())) +
             ", column " + std::to_string(XML_GetCurrentColumnNumber(parser.get()) + 1));
    }

    // After the end of tv further input is accepted and ignored; after a failure stored by a
    // callback, each call throws that message again.
    void parse(const char* data, std::size_t size, bool final) {
        if (done)
            return;
        if (failed)
            fail(error);
        // expat takes an int length: hand over large pieces in slices.
        constexpr std::size_t SLICE = std::size_t{1} << 30;
        // The body runs at least once, so finish, which has no bytes, still gives expat its final
        // call. For 2.5 GiB the slices are 1, 1 and 0.5 GiB, and the last alone may carry the
        // final flag.
        do {
            const std::size_t n = size < SLICE ? size : SLICE;
            const bool last = final && n == size;
            if (XML_Parse(parser.get(), data, static_cast<int>(n), last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
                if (done && !failed)
                    return;
                raise_parser_error();
            }
            if (done)
                return;
            data += n;
            size -= n;
        } while (size > 0);
    }
};

XmltvReader::XmltvReader(XmltvSink& sink) : m_state(std::make_unique<State>(sink)) {
    // The text is decoded before it gets here; a declared encoding is not consulted.
    m_state->parser.reset(XML_ParserCreate("UTF-8"));
    if (!m_state->parser)
        throw std::bad_alloc();
    XML_Parser p = m_state->parser.get();
    XML_SetUserData(p, m_state.get());
    XML_SetElementHandler(p, &State::start_cb, &State::end_cb);
    XML_SetCharacterDataHandler(p, &State::text_cb);
    XML_SetEntityDeclHandler(p, &State::entity_decl_cb);
    XML_SetSkippedEntityHandler(p, &State::skipped_entity_cb);
    // An external DTD is not read. References that it might have defined arrive at
    // skipped_entity_cb and fail there instead of vanishing from the text.
    XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
    // The schemas bound the depth, as skipped content takes one frame: tv, programme, credits,
    // actor and a Skip frame make five, so 16 is not outgrown.
    m_state->stack.reserve(16);
}

XmltvReader::~XmltvReader() = default;

// An empty piece is dropped here, so data may be null when size is zero.
void XmltvReader::feed(const char* data, std::size_t size) {
    if (size > 0)
        m_state->parse(data, size, false);
}

// Lends expat's own input buffer, so the caller can write into it without a second copy. Null
// means that the parse is over or has failed, or that expat could not allocate. The size is not
// sliced here and must fit an int.
char* XmltvReader::buffer(std::size_t size) {
    if (m_state->done || m_state->failed)
        return nullptr;
    return static_cast<char*>(XML_GetBuffer(m_state->parser.get(), static_cast<int>(size)));
}

// Parses what was written into the last buffer, so written may not exceed the size asked for
// there. The final flag is not passed, which leaves the check for a cut-off document to finish.
void XmltvReader::feed_buffer(std::size_t written) {
    State& s = *m_state;
    if (s.done)
        return;
    if (s.failed)
        fail(s.error);
    if (XML_ParseBuffer(s.parser.get(), static_cast<int>(written), XML_FALSE) != XML_STATUS_OK) {
        if (s.done && !s.failed)
            return;
        s.raise_parser_error();
    }
}

// The empty final piece makes expat report elements left open. Once tv has closed, parse returns
// at once, and a complete document passes whatever follows it.
void XmltvReader::finish() { m_state->parse("", 0, true); }

bool XmltvReader::done() const { return m_state->done; }

// When this throws, the sink has already received the records that closed before the error.
void parse_tv(std::string_view document, XmltvSink& sink) {
    XmltvReader reader(sink);
    reader.feed(document.data(), document.size());
    reader.finish();
}

// Collects the records in document order, channels and programmes apart. On an error the exception
// leaves this function and the partly filled Tv is lost.
Tv parse_tv(std::string_view document) {
    struct Collect : XmltvSink {
        Tv tv;
        void on_channel(TvChannel&& channel) override { tv.channels.push_back(std::move(channel)); }
        void on_programme(Programme&& programme) override { tv.programmes.push_back(std::move(programme)); }
    } collect;
    parse_tv(document, collect);
    // tv is a member of collect, not a local of its own, so without the explicit move it would be
    // copied.
    return std::move(collect.tv);
}

} // namespace corvane::epg
