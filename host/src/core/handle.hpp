// Owners for every C handle the host holds: a raw pointer or descriptor is
// adopted (or ref'd) once and released here, nowhere else.
#pragma once

#include <cstdio>
#include <memory>
#include <utility>

#include <curl/curl.h>
#include <glib-object.h>
#include <unistd.h>

namespace corvane {

struct AdoptTag {};
struct RefTag {};
inline constexpr AdoptTag adopt{};
inline constexpr RefTag ref{};

// Calls `Release` on a non-null handle.
template <auto Release>
struct Releaser {
    template <typename T>
    void operator()(T* handle) const {
        Release(handle);
    }
};

// A move-only owner of one handle that `Release` frees. Callers outside core
// name their own library's release function (the script reply in the shell).
template <typename T, auto Release>
using Handle = std::unique_ptr<T, Releaser<Release>>;

using GCharPtr = Handle<char, g_free>;
using GBytesPtr = Handle<GBytes, g_bytes_unref>;
using GErrorPtr = Handle<GError, g_error_free>;

using FilePtr = Handle<std::FILE, std::fclose>;

using CurlEasyPtr = Handle<CURL, curl_easy_cleanup>;
using CurlMultiPtr = Handle<CURLM, curl_multi_cleanup>;
using CurlListPtr = Handle<curl_slist, curl_slist_free_all>;

// A ref-counted owner of a GObject.
template <typename T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    GObjectPtr(T* raw, AdoptTag) : m_ptr(raw) {}
    GObjectPtr(T* raw, RefTag) : m_ptr(raw) {
        if (m_ptr)
            g_object_ref(m_ptr);
    }
    GObjectPtr(const GObjectPtr& other) : GObjectPtr(other.m_ptr, ref) {}
    GObjectPtr(GObjectPtr&& other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr other) noexcept {
        std::swap(m_ptr, other.m_ptr);
        return *this;
    }
    ~GObjectPtr() { reset(); }

    void reset() {
        if (auto* p = std::exchange(m_ptr, nullptr))
            g_object_unref(p);
    }
    T* get() const { return m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }

private:
    T* m_ptr = nullptr;
};

// A file descriptor closed on destruction.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        reset(other.release());
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd = -1) {
        if (const int old = std::exchange(m_fd, fd); old >= 0 && old != fd)
            ::close(old);
    }
    // Closes now, for a writer that must know whether the data reached the file.
    bool close() {
        const int fd = release();
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int m_fd = -1;
};

} // namespace corvane
