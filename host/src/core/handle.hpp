// Owner types for GLib handles: every raw pointer states adopt or ref.
#pragma once

#include <memory>
#include <utility>

#include <glib-object.h>

namespace corvane {

struct AdoptTag {};
struct RefTag {};
inline constexpr AdoptTag adopt{};
inline constexpr RefTag ref{};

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

struct GFreeDeleter {
    void operator()(void* p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

struct GBytesDeleter {
    void operator()(GBytes* b) const { g_bytes_unref(b); }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesDeleter>;

} // namespace corvane
