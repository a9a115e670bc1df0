/*
 * Inflates one gzip member piece by piece: write runs zlib over its input, adds the decoded bytes
 * to a running total and passes them on in blocks of up to 1 MiB. The total is checked before a
 * block is handed over, so the callback gets no bytes past the cap. finish must follow the last
 * write, since it is what notices a truncated member.
 */
#include "commands/epg/gzip_inflater.hpp"

#include <stdexcept>

namespace corvane::epg {

namespace {

constexpr std::size_t OUT_SIZE = std::size_t{1} << 20;

} // namespace

void GzipInflater::ZDeleter::operator()(z_stream* z) const {
    inflateEnd(z);
    std::default_delete<z_stream>()(z);
}

GzipInflater::GzipInflater(std::uint64_t max_output, Output output)
    : m_max_output(max_output), m_output(std::move(output)), m_buffer(std::make_unique<char[]>(OUT_SIZE)) {
    // Held by a plain unique_ptr until inflateInit2 has succeeded, because ZDeleter calls
    // inflateEnd, which needs an initialised stream.
    auto z = std::make_unique<z_stream>();
    // 16 + MAX_WBITS: a gzip wrapper only, not zlib or raw deflate.
    if (inflateInit2(z.get(), 16 + MAX_WBITS) != Z_OK)
        throw std::runtime_error("Invalid gzip data: cannot start the decoder");
    m_z.reset(z.release());
}

GzipInflater::~GzipInflater() = default;

void GzipInflater::write(const char* data, std::size_t size) {
    if (m_ended)
        return;
    z_stream& z = *m_z;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z.avail_in = static_cast<uInt>(size);
    do {
        z.next_out = reinterpret_cast<Bytef*>(m_buffer.get());
        z.avail_out = static_cast<uInt>(OUT_SIZE);
        const int rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
            throw std::runtime_error(std::string("Invalid gzip data: ") + (z.msg ? z.msg : "corrupt stream"));
        const std::size_t produced = OUT_SIZE - z.avail_out;
        m_total += produced;
        if (m_total > m_max_output)
            throw std::runtime_error("Decompressed guide data exceeds the limit of " + std::to_string(m_max_output) +
                                     " bytes");
        if (produced > 0)
            m_output(m_buffer.get(), produced);
        // A full output block means zlib may hold more, so the loop goes on even without input; a
        // buffer error with nothing produced means it must wait for the next write.
        if (rc == Z_STREAM_END)
            m_ended = true;
        else if (rc == Z_BUF_ERROR && produced == 0)
            break;
    } while (!m_ended && (z.avail_in > 0 || z.avail_out == 0));
}

void GzipInflater::finish() {
    if (!m_ended)
        throw std::runtime_error("Invalid gzip data: unexpected end of file");
}

} // namespace corvane::epg
