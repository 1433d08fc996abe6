#pragma once

// Takes the place of the program's result.hpp in the fuzzing build. That build uses clang 14,
// which cannot compile libstdc++ 12's <expected> (the header needs conditionally trivial special
// members); this offers the part of std::expected that the settings reader uses, with the same
// spelling. It can go once the fuzzing compiler understands <expected>.

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace quorvin {

struct Failure {
    std::string message;
};

inline Failure failure(std::string message)
{
    return { std::move(message) };
}

template <class T>
class Result {
public:
    Result(const T& value) : m_value(std::in_place_index<0>, value) { }
    Result(T&& value) : m_value(std::in_place_index<0>, std::move(value)) { }
    Result(Failure failed) : m_value(std::in_place_index<1>, std::move(failed.message)) { }

    bool has_value() const { return m_value.index() == 0; }
    explicit operator bool() const { return has_value(); }
    T& operator*() { return std::get<0>(m_value); }
    const T& operator*() const { return std::get<0>(m_value); }
    T* operator->() { return &std::get<0>(m_value); }
    const T* operator->() const { return &std::get<0>(m_value); }
    T& value() { return std::get<0>(m_value); }
    const std::string& error() const { return std::get<1>(m_value); }

private:
    std::variant<T, std::string> m_value;
};

template <>
class Result<void> {
public:
    Result() = default;
    Result(Failure failed) : m_error(std::move(failed.message)) { }

    bool has_value() const { return !m_error; }
    explicit operator bool() const { return has_value(); }
    const std::string& error() const { return *m_error; }

private:
    std::optional<std::string> m_error;
};

} // namespace quorvin
