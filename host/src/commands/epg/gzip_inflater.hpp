// Incremental gunzip of one gzip member, with a cap on the decompressed size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <zlib.h>

namespace corvane::epg {

class GzipInflater {
public:
    using Output = std::function<void(const char* data, std::size_t size)>;

    GzipInflater(std::uint64_t max_output, Output output);
    ~GzipInflater();
    GzipInflater(const GzipInflater&) = delete;
    GzipInflater& operator=(const GzipInflater&) = delete;

    // Throws std::runtime_error with the decoder's text. Input after the end
    // of the first member is ignored.
    void write(const char* data, std::size_t size);
    // Throws when the stream ended before its member did.
    void finish();
    bool ended() const { return m_ended; }

private:
    struct ZDeleter {
        void operator()(z_stream* z) const;
    };

    std::unique_ptr<z_stream, ZDeleter> m_z;
    std::uint64_t m_max_output;
    std::uint64_t m_total = 0;
    Output m_output;
    std::unique_ptr<char[]> m_buffer;
    bool m_ended = false;
};

} // namespace corvane::epg
