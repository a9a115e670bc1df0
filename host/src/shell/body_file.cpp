#include "shell/body_file.hpp"

#include <cerrno>
#include <new>
#include <stdexcept>

#include <sys/mman.h>
#include <unistd.h>

namespace corvane::shell {

BodyFile::BodyFile(std::string_view bytes) { append(bytes.data(), bytes.size()); }

void BodyFile::append(const char* data, std::size_t size) {
    if (!m_fd) {
        m_fd.reset(::memfd_create("corvane-body", MFD_CLOEXEC));
        if (!m_fd)
            throw std::bad_alloc();
    }
    while (size > 0) {
        const auto written = ::write(m_fd.get(), data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            throw std::bad_alloc();
        data += written;
        size -= static_cast<std::size_t>(written);
        m_size += static_cast<std::uint64_t>(written);
    }
}

std::string BodyFile::read_all() const {
    std::string out;
    if (!m_fd)
        return out;
    out.resize(static_cast<std::size_t>(m_size));
    std::size_t done = 0;
    while (done < out.size()) {
        const auto got = ::pread(m_fd.get(), out.data() + done, out.size() - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            throw std::runtime_error("the response body could not be read back");
        done += static_cast<std::size_t>(got);
    }
    return out;
}

FileDescriptor BodyFile::release() {
    m_size = 0;
    return std::move(m_fd);
}

} // namespace corvane::shell
