/*
 * Compresses a text in memory with a single zlib call, for tests that need gzip input.
 */
#include "support/gzip.hpp"

#include <stdexcept>

#include <zlib.h>

namespace corvane::test {

std::string gzip(std::string_view text) {
    z_stream z{};
    // 16 added to the window bits asks for the gzip wrapper.
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // deflateBound covers the worst case, so one Z_FINISH call has room to end the stream.
    std::string out(deflateBound(&z, text.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int done = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    // Checked after deflateEnd, so zlib's state is freed on failure too.
    if (done != Z_STREAM_END)
        throw std::runtime_error("deflate did not finish");
    return out;
}

} // namespace corvane::test
