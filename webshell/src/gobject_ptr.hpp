#pragma once

#include <glib-object.h>
#include <utility>

namespace webshell {

// Owns one GObject reference. Two named ways in, so every construction says which reference it
// takes over: adopt() a full reference the caller already owns, or sink() a floating one.
template <class T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    static GObjectPtr adopt(T* object) { return GObjectPtr(object); }
    static GObjectPtr sink(T* object)
    {
        if (object)
            g_object_ref_sink(object);
        return GObjectPtr(object);
    }

    GObjectPtr(GObjectPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) { }
    GObjectPtr& operator=(GObjectPtr&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_object = std::exchange(other.m_object, nullptr);
        }
        return *this;
    }
    GObjectPtr(const GObjectPtr&) = delete;
    GObjectPtr& operator=(const GObjectPtr&) = delete;
    ~GObjectPtr() { reset(); }

    T* get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    void reset()
    {
        if (m_object)
            g_object_unref(std::exchange(m_object, nullptr));
    }

private:
    explicit GObjectPtr(T* object) : m_object(object) { }
    T* m_object = nullptr;
};

} // namespace webshell
