/*
 * Stores a body in a memory file that is created on the first append. Appends move the file's own
 * offset while reads use pread at explicit offsets, so reading back does not disturb where the
 * next append lands. m_size counts the bytes written and bounds the reads and the mapping.
 * Draining and releasing take the descriptor out and leave the size at 0.
 */
#include "shell/body_file.hpp"

#include <algorithm>
#include <cerrno>
#include <new>
#include <stdexcept>

#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace corvane::shell {

BodyFile::BodyFile(std::string_view bytes) { append(bytes.data(), bytes.size()); }

void BodyFile::append(const char* data, std::size_t size) {
    // Made even when size is 0, so a body built from empty bytes still has a file to hand over.
    if (!m_fd) {
        m_fd.reset(::memfd_create("corvane-body", MFD_CLOEXEC));
        if (!m_fd)
            throw std::bad_alloc();
    }
    while (size > 0) {
        const auto written = ::write(m_fd.get(), data, size);
        // A signal interrupted the call before any byte was written; data and size are unchanged,
        // so the same call is repeated.
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            throw std::bad_alloc();
        // write may take fewer bytes than asked. Counting what it took each round keeps m_size
        // right even if a later round throws.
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
        // A result of 0 means the file ends before m_size, which would otherwise loop forever.
        if (got <= 0)
            throw std::runtime_error("the response body could not be read back");
        done += static_cast<std::size_t>(got);
    }
    return out;
}

void BodyFile::drain(std::size_t piece, const std::function<void(std::string_view)>& take) {
    // Taken out first, so the body is already empty while `take` runs, and stays so if it throws.
    FileDescriptor fd = std::move(m_fd);
    const std::uint64_t size = m_size;
    m_size = 0;
    if (!fd)
        return;
    // A piece of 0 is raised to 1 so that the loop advances, and the buffer is no larger than the
    // body: with size 10 and piece 4, `take` gets 4, 4 and 2 bytes.
    std::string buffer(static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::size_t>(piece, 1), size)), '\0');
    for (std::uint64_t done = 0; done < size;) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - done));
        std::size_t got = 0;
        while (got < want) {
            const auto n = ::pread(fd.get(), buffer.data() + got, want - got, static_cast<off_t>(done + got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw std::runtime_error("the response body could not be read back");
            got += static_cast<std::size_t>(n);
        }
        take(std::string_view(buffer.data(), got));
        // Given back as it goes; where the file cannot punch holes, it is
        // given back whole when it closes below.
        ::fallocate(fd.get(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(done),
                    static_cast<off_t>(got));
        done += got;
    }
}

BodyFile::Mapping::~Mapping() {
    if (m_data)
        ::munmap(m_data, m_size);
}

BodyFile::Mapping::Mapping(Mapping&& other) noexcept : m_data(other.m_data), m_size(other.m_size) {
    other.m_data = nullptr;
    other.m_size = 0;
}

BodyFile::Mapping& BodyFile::Mapping::operator=(Mapping&& other) noexcept {
    if (this != &other) {
        if (m_data)
            ::munmap(m_data, m_size);
        m_data = other.m_data;
        m_size = other.m_size;
        other.m_data = nullptr;
        other.m_size = 0;
    }
    return *this;
}

BodyFile::Mapping BodyFile::map() const {
    // mmap refuses a length of 0, so an empty body yields an empty Mapping.
    if (!m_fd || m_size == 0)
        return {};
    const auto size = static_cast<std::size_t>(m_size);
    // Populated at once: faulting the pages in one by one costs far more here.
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, m_fd.get(), 0);
    if (data == MAP_FAILED)
        throw std::bad_alloc();
    return {data, size};
}

FileDescriptor BodyFile::release() {
    m_size = 0;
    return std::move(m_fd);
}

} // namespace corvane::shell
