// A response body kept in an anonymous memory file. Filling it with write(2)
// costs far less here than faulting in the same amount of fresh heap, and the
// page's web process maps the file itself: a large body reaches the page
// without being copied on the way.
#pragma once

#include "core/handle.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace corvane::shell {

class BodyFile {
public:
    BodyFile() = default;
    // A body holding `bytes`; throws std::bad_alloc when no file can be made.
    explicit BodyFile(std::string_view bytes);

    // Throws std::bad_alloc when the memory file cannot take the bytes.
    void append(const char* data, std::size_t size);
    std::uint64_t size() const { return m_size; }

    // The whole body, read back (for the forms that need it in the host).
    std::string read_all() const;
    // Reads the body front to back in pieces of `piece` bytes (the last may be
    // shorter) and gives the memory of each back once `take` has had it, so
    // the body and what is made of it are not both held whole. The body is
    // empty afterwards. Throws std::runtime_error when a read fails.
    void drain(std::size_t piece, const std::function<void(std::string_view)>& take);
    // The file itself, for handing over; the body is empty afterwards.
    FileDescriptor release();

    // The bytes mapped read-only, for reading them in place.
    class Mapping {
    public:
        Mapping() = default;
        Mapping(void* data, std::size_t size) : m_data(data), m_size(size) {}
        ~Mapping();
        Mapping(Mapping&& other) noexcept;
        Mapping& operator=(Mapping&& other) noexcept;
        Mapping(const Mapping&) = delete;
        Mapping& operator=(const Mapping&) = delete;

        std::string_view bytes() const { return {static_cast<const char*>(m_data), m_size}; }

    private:
        void* m_data = nullptr;
        std::size_t m_size = 0;
    };
    // Throws std::bad_alloc when the file cannot be mapped.
    Mapping map() const;

private:
    FileDescriptor m_fd;
    std::uint64_t m_size = 0;
};

} // namespace corvane::shell
