// Streaming XMLTV reader: checks a guide document against the XMLTV record rules
// and hands finished channels and programmes to a sink.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::epg {

// What the guide keeps of one "channel" element.
struct TvChannel {
    std::string id;
    std::optional<std::string> display_name; // text of the first display-name
};

// What the guide keeps of one "programme" element; every other field is
// still read and checked, then dropped.
struct Programme {
    std::string channel;
    std::string start;
    std::optional<std::string> stop;
    std::optional<std::string> title;    // text of the first title
    std::optional<std::string> desc;     // text of the first desc
    std::optional<std::string> category; // text of the first category
    std::optional<std::string> icon;     // src of the first icon
    std::optional<std::string> language;
};

class XmltvSink {
public:
    virtual ~XmltvSink() = default;
    virtual void on_channel(TvChannel&& channel) = 0;
    virtual void on_programme(Programme&& programme) = 0;
};

// The document was refused; what() is the reason.
class XmltvError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Feed the document text (UTF-8) in pieces of any size, then finish().
// Records reach the sink as they end, so a caller must drop what it built
// when feed() or finish() throws. Whatever follows the root's end tag is
// neither parsed nor tested.
class XmltvReader {
public:
    explicit XmltvReader(XmltvSink& sink);
    ~XmltvReader();
    XmltvReader(const XmltvReader&) = delete;
    XmltvReader& operator=(const XmltvReader&) = delete;

    void feed(const char* data, std::size_t size);
    // Zero-copy feeding: fill up to `size` bytes of the parser's own buffer,
    // then hand over how many were written. Null once reading has stopped.
    char* buffer(std::size_t size);
    void feed_buffer(std::size_t written);
    void finish();
    bool done() const;

    struct State;

private:
    std::unique_ptr<State> m_state;
};

// Reads a whole document held in memory.
void parse_tv(std::string_view document, XmltvSink& sink);

// The parsed records of a small document, for callers that want them all.
struct Tv {
    std::vector<TvChannel> channels;
    std::vector<Programme> programmes;
};
Tv parse_tv(std::string_view document);

} // namespace corvane::epg
