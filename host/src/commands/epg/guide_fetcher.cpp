#include "commands/epg/guide_fetcher.hpp"

#include "commands/epg/guide_builder.hpp"
#include "commands/epg/guide_log.hpp"
#include "commands/epg/gzip_inflater.hpp"
#include "commands/epg/text_decoder.hpp"
#include "commands/epg/xmltv_reader.hpp"
#include "core/curl_client.hpp"
#include "core/handle.hpp"
#include "core/http_reasons.hpp"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::epg {

namespace {

// Read size for compressed files, and the size at which a piece of inflated text is handed on: 1
// MiB.
constexpr std::size_t CHUNK = std::size_t{1} << 20;
// With 4 pieces waiting the producer blocks, so inflating cannot run far ahead of parsing and fill
// memory.
constexpr std::size_t QUEUE_DEPTH = 4;

// The size test comes first because the subtraction would wrap for a text shorter than the tail.
// The match is exact in case: "a.gz" passes for ".gz", "a.GZ" does not.
bool ends_with(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The document text goes to the reader; a refusal is kept, not thrown, so the
// rest of the input can still be obtained and checked, as reading comes first.
class DocumentParser {
public:
    explicit DocumentParser(std::uint64_t max_bytes) : m_max_bytes(max_bytes), m_reader(m_builder) {}

    void feed(const char* data, std::size_t size) {
        m_total += size;
        // A text of exactly the limit still passes. Unlike a refusal by the reader this is thrown
        // at once, so an endless input is dropped instead of being read to its end.
        if (m_total > m_max_bytes)
            throw std::runtime_error("Guide text exceeds the limit of " + std::to_string(m_max_bytes) + " bytes");
        // Text after a refusal or after the reader is done is counted above but not parsed.
        if (m_error || m_reader.done())
            return;
        try {
            m_reader.feed(data, size);
        } catch (const XmltvError& e) {
            m_error = e.what();
        }
    }

    // Zero-copy: room in the parser's buffer, or null once parsing has stopped.
    char* buffer(std::size_t size) { return m_error ? nullptr : m_reader.buffer(size); }
    // Follows a buffer() call that gave room, with the number of bytes really written there.
    void commit(std::size_t size) {
        m_total += size;
        if (m_total > m_max_bytes)
            throw std::runtime_error("Guide text exceeds the limit of " + std::to_string(m_max_bytes) + " bytes");
        if (m_error)
            return;
        try {
            m_reader.feed_buffer(size);
        } catch (const XmltvError& e) {
            m_error = e.what();
        }
    }
    // For bytes that were read elsewhere because buffer() gave null; they still use up the
    // document limit.
    void count(std::size_t size) {
        m_total += size;
        if (m_total > m_max_bytes)
            throw std::runtime_error("Guide text exceeds the limit of " + std::to_string(m_max_bytes) + " bytes");
    }

    // Throws the reader's refusal, if any.
    EpgSource finish(const std::string& url) {
        // A refusal kept from an earlier piece skips the reader's finish, so the first reason is
        // the one reported.
        if (!m_error) {
            try {
                m_reader.finish();
            } catch (const XmltvError& e) {
                m_error = e.what();
            }
        }
        // The builder is not asked for its groups after a refusal, so a partly read guide never
        // becomes a source.
        if (m_error)
            throw std::runtime_error(*m_error);
        log(LogLevel::Info, "Converting EPG programs...");
        ProgramMap programs = m_builder.finish();
        // The count is read after the builder's finish, because programmes that waited for channel
        // names are converted only there.
        log(LogLevel::Info, "Successfully parsed ", std::to_string(m_builder.converted()), " EPG programs");
        log(LogLevel::Info, "EPG data grouped into ", std::to_string(programs.size()), " channels");
        return EpgSource{url, std::move(programs)};
    }

private:
    std::uint64_t m_max_bytes;
    std::uint64_t m_total = 0;
    // Declared before the reader, which is constructed with it: members are built in this order
    // and destroyed in reverse, so the reader never outlives its sink.
    GuideBuilder m_builder;
    XmltvReader m_reader;
    std::optional<std::string> m_error;
};

// Opens a regular file only: a FIFO or device would block or never end.
// Returns no descriptor and the reason in `error` otherwise.
FileDescriptor open_regular(const std::string& path, std::string& error) {
    // O_NONBLOCK lets the open of a FIFO return without waiting for a writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one. The non-blocking flag is taken off again once
    // the file is known to be regular.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) {
        error = std::strerror(errno);
        return fd;
    }
    struct stat st {};
    // Asking the open descriptor, not the path, makes the answer hold for the very file that will
    // be read. If fstat fails, the zeroed mode counts as not regular.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "Not a regular file";
        return FileDescriptor();
    }
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Hands text pieces from a producer thread to the parsing thread.
class ChunkQueue {
public:
    // False when the consumer is gone.
    bool push(std::string chunk) {
        std::unique_lock lock(m_mutex);
        // Wakes for a free place or for a cancel. Without the second condition a producer facing a
        // full queue would wait forever once the consumer had left.
        m_space.wait(lock, [&] { return m_items.size() < QUEUE_DEPTH || m_cancelled; });
        if (m_cancelled)
            return false;
        m_items.push_back(std::move(chunk));
        m_ready.notify_one();
        return true;
    }
    // The producer's last call, with null for a normal end. Flag and error are set under one lock,
    // so pop cannot see the end without its error.
    void close(std::exception_ptr error) {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_error = std::move(error);
        m_ready.notify_one();
    }
    // The consumer's last call; it frees a producer that is blocked in push.
    void cancel() {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
        m_space.notify_all();
    }
    // Used buffers go back to the producer, so pages are not mapped afresh for every piece.
    void recycle(std::string chunk) {
        std::lock_guard lock(m_mutex);
        // Six buffers are enough: 4 in the queue, one being filled and one being parsed. Beyond
        // that the buffer is simply freed.
        if (m_free.size() < QUEUE_DEPTH + 2)
            m_free.push_back(std::move(chunk));
    }
    std::string fresh() {
        std::lock_guard lock(m_mutex);
        if (m_free.empty())
            return std::string();
        std::string chunk = std::move(m_free.back());
        m_free.pop_back();
        // Empties the text but keeps the memory, which is the point of recycling.
        chunk.clear();
        return chunk;
    }
    // Empty optional at the end; rethrows the producer's failure there.
    std::optional<std::string> pop() {
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [&] { return !m_items.empty() || m_closed; });
        // Waiting pieces go out before the end or an error is reported, so text read ahead of a
        // failure is still parsed.
        if (!m_items.empty()) {
            std::string chunk = std::move(m_items.front());
            m_items.pop_front();
            m_space.notify_one();
            return chunk;
        }
        if (m_error)
            std::rethrow_exception(m_error);
        return std::nullopt;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready, m_space;
    std::deque<std::string> m_items;
    std::vector<std::string> m_free;
    bool m_closed = false, m_cancelled = false;
    std::exception_ptr m_error;
};

// The file's bytes were not UTF-8 text, or it could not be read.
struct ReadFailure : std::runtime_error {
    ReadFailure() : std::runtime_error(FAILED_TO_READ_FILE) {}
};

// Reads the file on a second thread (decompressing it when asked) while this
// thread parses, so decompression and parsing overlap.
EpgSource parse_file(int fd, const std::string& url, bool gunzip, const FetchSettings& settings) {
    ChunkQueue queue;
    // The whole body sits in a try block, since an exception that left a thread function would end
    // the process. It travels to the parsing thread through close() instead.
    std::jthread producer([&] {
        try {
            Utf8Validator utf8;
            auto not_text = [&]() -> std::exception_ptr {
                if (gunzip)
                    return std::make_exception_ptr(std::runtime_error("stream did not contain valid UTF-8"));
                return std::make_exception_ptr(ReadFailure());
            };
            auto send = [&](std::string& piece) {
                // A false result means the parsing side has left. The throw is only a way out of
                // the nested calls; the error then goes to close(), where nobody pops it any more.
                if (!queue.push(std::move(piece)))
                    throw std::runtime_error("cancelled");
                piece = queue.fresh();
                // A piece is sent once it reaches CHUNK, so the last append may overshoot. The
                // extra quarter, 262144 bytes, takes up that overshoot without a new allocation.
                piece.reserve(CHUNK + CHUNK / 4);
            };
            std::string piece = queue.fresh();
            piece.reserve(CHUNK + CHUNK / 4);
            std::optional<GzipInflater> inflater;
            std::unique_ptr<char[]> input;
            if (gunzip) {
                // Called for each stretch of inflated text, so one read can lead to several pieces
                // or to none. Text is checked before it is appended, and the piece is sent only
                // when full.
                inflater.emplace(settings.max_document_bytes, [&](const char* data, std::size_t size) {
                    if (!utf8.check(data, size))
                        std::rethrow_exception(not_text());
                    piece.append(data, size);
                    if (piece.size() >= CHUNK)
                        send(piece);
                });
                input = std::make_unique<char[]>(CHUNK);
            }
            while (true) {
                char* into = input.get();
                if (!inflater) {
                    // Plain text is read straight into the piece that is handed on.
                    piece.resize(CHUNK);
                    into = piece.data();
                }
                const ssize_t n = ::read(fd, into, CHUNK);
                if (n < 0) {
                    // A signal interrupted the read before any byte arrived; it is simply tried
                    // again.
                    if (errno == EINTR)
                        continue;
                    if (gunzip)
                        throw std::runtime_error(std::strerror(errno));
                    throw ReadFailure();
                }
                if (inflater) {
                    if (n == 0)
                        break;
                    inflater->write(into, static_cast<std::size_t>(n));
                    // Whatever follows the first member is not read.
                    if (inflater->ended())
                        break;
                } else {
                    piece.resize(static_cast<std::size_t>(n));
                    if (n == 0)
                        break;
                    if (!utf8.check(into, piece.size()))
                        std::rethrow_exception(not_text());
                    send(piece);
                }
            }
            if (inflater)
                inflater->finish();
            // A character may be split between two pieces, so only here, with no more bytes to
            // come, can one that is cut short be refused.
            if (!utf8.finish())
                std::rethrow_exception(not_text());
            // The rest that never reached CHUNK. The result of push can be ignored, as nothing but
            // close() follows.
            if (!piece.empty())
                queue.push(std::move(piece));
            queue.close(nullptr);
        } catch (...) {
            queue.close(std::current_exception());
        }
    });
    // Declared after the producer, so it is destroyed first: cancel() runs, then the jthread
    // joins, then the queue goes. If parsing throws while the producer waits in push, the join
    // would otherwise hang.
    struct CancelOnExit {
        ChunkQueue& q;
        ~CancelOnExit() { q.cancel(); }
    } cancel_on_exit{queue};

    log(LogLevel::Info, "Parsing EPG XML data...");
    DocumentParser parser(settings.max_document_bytes);
    // Runs to the end of the queue even after the reader refused the text, so a read or
    // decompression failure, rethrown by pop, wins over the parse error. A buffer is recycled only
    // after feed has returned, because the producer will overwrite it.
    while (auto chunk = queue.pop()) {
        parser.feed(chunk->data(), chunk->size());
        queue.recycle(std::move(*chunk));
    }
    return parser.finish(url);
}

// Plain text is read straight into the parser's buffer on this thread: the
// check of each piece warms the cache for the parser right after it.
EpgSource parse_plain_file(int fd, const std::string& url, const FetchSettings& settings) {
    // 256 KiB for each read, a quarter of CHUNK.
    constexpr std::size_t PIECE = std::size_t{256} << 10;
    log(LogLevel::Info, "Parsing EPG XML data...");
    DocumentParser parser(settings.max_document_bytes);
    Utf8Validator utf8;
    std::unique_ptr<char[]> scratch; // once parsing stopped, the rest is still read and checked
    while (true) {
        // Asked for again in each round, since the parser may have stopped in the last one. The
        // answer also decides whether the bytes are committed or just counted below.
        char* into = parser.buffer(PIECE);
        const bool own = into != nullptr;
        if (!own) {
            if (!scratch)
                scratch = std::make_unique<char[]>(PIECE);
            into = scratch.get();
        }
        const ssize_t n = ::read(fd, into, PIECE);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw ReadFailure();
        }
        if (n == 0)
            break;
        // Checked before the commit, so the parser never sees bytes that are not UTF-8. A gzip
        // file normally fails here on its first piece: it begins with 1f 8b, and 8b cannot start a
        // character.
        if (!utf8.check(into, static_cast<std::size_t>(n)))
            throw ReadFailure();
        if (own)
            parser.commit(static_cast<std::size_t>(n));
        else
            parser.count(static_cast<std::size_t>(n));
    }
    // Refuses a file that ends in the middle of a character. This comes before the parser's
    // finish, so a bad encoding is reported ahead of bad XML.
    if (!utf8.finish())
        throw ReadFailure();
    return parser.finish(url);
}

// Tries the file as plain text whatever its name, so an uncompressed guide named .gz loads too.
// Each attempt has its own descriptor and parser, and nothing of a failed first one is kept.
EpgSource load_file(const std::string& url, const FetchSettings& settings) {
    log(LogLevel::Info, "Reading EPG data from local file...");
    // Every refusal and every missing file reads the same: the page learns
    // nothing about files it may not read.
    std::error_code ec;
    const std::string path = std::filesystem::canonical(url.substr(7), ec).string();
    if (ec || !settings.file_readable || !settings.file_readable(path))
        throw ReadFailure();
    std::string open_error;
    try {
        FileDescriptor file = open_regular(path, open_error);
        if (!file)
            throw ReadFailure();
        EpgSource source = parse_plain_file(file.get(), url, settings);
        log(LogLevel::Info, "Successfully read local EPG file");
        return source;
    } catch (const ReadFailure&) {
        // Tests the resolved path, not the address, so a link guide.xml that points to
        // guide.xml.gz is decompressed as well. Other errors, such as refused XML, do not enter
        // this handler and are not tried twice.
        if (!ends_with(path, ".gz"))
            throw;
    }
    log(LogLevel::Info, "Attempting to decompress local gzipped file...");
    // Opened anew because the first attempt has already consumed bytes, and the inflater needs the
    // file from its first byte.
    FileDescriptor file = open_regular(path, open_error);
    if (!file)
        throw ReadFailure();
    EpgSource source = parse_file(file.get(), url, true, settings);
    log(LogLevel::Info, "Successfully read local EPG file");
    return source;
}

// One object serves one download. run() blocks in curl, which calls on_header and on_body on the
// same thread, so the members need no lock. The first body bytes settle the status and the
// decoding through start(); run() then closes the decoder or inflater before the parser.
class HttpDownload : public curl::Callbacks {
public:
    HttpDownload(const std::string& url, bool gunzip, const FetchSettings& settings)
        : m_url(url), m_gunzip(gunzip), m_settings(settings), m_parser(settings.max_document_bytes) {}

    EpgSource run() {
        CurlEasyPtr curl = curl::make_easy();
        if (!curl)
            throw std::runtime_error("cannot start the HTTP client");
        m_curl = curl.get();
        char error_buffer[CURL_ERROR_SIZE] = {};
        CURL* c = curl.get();
        curl::TransferOptions options;
        // curl::apply takes this one in milliseconds: the default 30 becomes 30000. The idle
        // timeout stays in seconds.
        options.connect_timeout_ms = m_settings.connect_timeout_seconds * 1000;
        options.idle_timeout_seconds = m_settings.idle_timeout_seconds;
        options.follow_redirects = true;
        curl_easy_setopt(c, CURLOPT_URL, m_url.c_str());
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
        curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
        if (curl::apply(c, options) != CURLE_OK || attach(c, false) != CURLE_OK)
            throw std::runtime_error("cannot start the HTTP client");

        const CURLcode rc = curl_easy_perform(c);
        long status = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        // Comes before the test of rc: a failure raised in a callback also makes the transfer
        // fail, and its own message says more than curl's.
        rethrow_if_failed();
        if (rc != CURLE_OK)
            throw std::runtime_error(error_buffer[0] ? error_buffer : curl_easy_strerror(rc));
        // on_body makes the same test, but a response without a body, such as an empty 404, never
        // gets there.
        if (status < 200 || status > 299)
            throw std::runtime_error(http_error(status));
        // A successful but empty response has not called on_body, and the code below needs the
        // inflater or decoder to exist.
        if (!m_started)
            start();
        if (m_inflater) {
            m_inflater->finish();
            if (!m_utf8.finish())
                throw std::runtime_error("stream did not contain valid UTF-8");
            log(LogLevel::Info, "Successfully decompressed EPG data");
        } else {
            // Text the decoder still held back at the end of the input has to reach the parser
            // before its finish.
            std::string text;
            m_decoder->finish(text);
            m_parser.feed(text.data(), text.size());
        }
        log(LogLevel::Info, "Parsing EPG XML data...");
        return m_parser.finish(m_url);
    }

private:
    // Prefers the words the server sent, then the usual phrase for the code. HTTP/2 responses
    // carry no words, so the second step is the normal one there.
    std::string http_error(long status) const {
        std::string reason = m_reason;
        if (reason.empty())
            reason = reason_phrase(status);
        if (reason.empty())
            reason = "<unknown status code>";
        return "HTTP error " + std::to_string(status) + ": " + reason;
    }

    // Runs once, when the final response's headers are in. A .gz address must hold UTF-8 text and
    // its declared charset is ignored; otherwise the charset of Content-Type picks the decoder,
    // with UTF-8 when none is given.
    void start() {
        m_started = true;
        if (m_gunzip) {
            m_inflater.emplace(m_settings.max_document_bytes, [this](const char* data, std::size_t size) {
                if (!m_utf8.check(data, size))
                    throw std::runtime_error("stream did not contain valid UTF-8");
                m_parser.feed(data, size);
            });
            return;
        }
        const char* type = nullptr;
        curl_easy_getinfo(m_curl, CURLINFO_CONTENT_TYPE, &type);
        const std::string charset = type ? charset_of_content_type(type) : std::string();
        m_decoder.emplace(charset.empty() ? Encoding::Utf8 : encoding_for_label(charset));
    }

    std::size_t on_body(const char* data, std::size_t size) override {
        // The status is tested before the first byte is used, so the page sent along with an error
        // is never parsed as a guide.
        if (!m_started) {
            long status = 0;
            curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &status);
            if (status < 200 || status > 299)
                throw std::runtime_error(http_error(status));
            start();
        }
        // Counts what curl delivers, while DocumentParser counts the decoded text. A small .gz
        // download can pass this limit and still exceed the other.
        m_downloaded += size;
        if (m_downloaded > m_settings.max_download_bytes)
            throw std::runtime_error("Guide download exceeds the limit of " +
                                     std::to_string(m_settings.max_download_bytes) + " bytes");
        if (m_inflater) {
            m_inflater->write(data, size);
        } else {
            m_text.clear();
            m_decoder->decode(data, size, m_text);
            m_parser.feed(m_text.data(), m_text.size());
        }
        // libcurl takes any other number as a failed write and ends the transfer.
        return size;
    }

    std::size_t on_header(std::string_view line) override {
        // A status line starts each response, redirects included; the last one counts.
        if (line.rfind("HTTP/", 0) != 0)
            return line.size();
        // For "HTTP/1.1 404 Not Found" the spaces are at 8 and 12, which leaves "Not Found" as the
        // reason.
        const std::size_t code_at = line.find(' ');
        if (code_at == std::string_view::npos)
            return line.size();
        const std::size_t reason_at = line.find(' ', code_at + 1);
        // Cleared before the early return, so the reason of a redirect does not stick to a later
        // response that has none.
        m_reason.clear();
        if (reason_at == std::string_view::npos)
            return line.size();
        std::string_view reason = line.substr(reason_at + 1);
        while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n' || reason.back() == ' '))
            reason.remove_suffix(1);
        m_reason = reason;
        return line.size();
    }

    std::string m_url;
    bool m_gunzip;
    // Held by reference, so the caller's settings must outlive the download.
    const FetchSettings& m_settings;
    // Borrowed from the handle that run() owns; valid only while run() is active.
    CURL* m_curl = nullptr;
    DocumentParser m_parser;
    std::optional<GzipInflater> m_inflater;
    std::optional<TextDecoder> m_decoder;
    Utf8Validator m_utf8;
    std::string m_text;
    std::string m_reason;
    std::uint64_t m_downloaded = 0;
    bool m_started = false;
};

} // namespace

// The address alone picks the route. For HTTP its last three characters decide about
// decompression, not the response's headers.
EpgSource load_source(const std::string& url, const FetchSettings& settings) {
    if (!curl::ready())
        throw std::runtime_error("cannot start the HTTP client");
    log(LogLevel::Info, "Starting EPG fetch from URL: ", url);
    if (url.rfind("file://", 0) == 0) {
        EpgSource source = load_file(url, settings);
        return source;
    }
    const bool gunzip = ends_with(url, ".gz");
    log(LogLevel::Info, gunzip ? "Fetching and decompressing gzipped EPG data..." : "Fetching EPG data...");
    return HttpDownload(url, gunzip, settings).run();
}

} // namespace corvane::epg
