#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

// How the settings reader tells where it stands and what went wrong, in its own words.
namespace quorvin::settings_syntax {

// Hands the parser one byte at a time and counts them, which tells the reader where it stands
// when it finds a fault of its own. The library keeps its own position, but only passes it on
// with syntax errors.
class CountingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    CountingIterator(const char* at, size_t* consumed)
        : m_at(at)
        , m_consumed(consumed)
    {
    }

    reference operator*() const { return *m_at; }
    CountingIterator& operator++()
    {
        ++m_at;
        ++*m_consumed;
        return *this;
    }
    CountingIterator operator++(int)
    {
        CountingIterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const CountingIterator& other) const { return m_at == other.m_at; }

private:
    const char* m_at;
    size_t* m_consumed;
};

// One of our own short descriptions of a syntax error found by the JSON library.
std::string syntax_message(const nlohmann::detail::exception& error);

// " at line L column C" for the position after `consumed` bytes of text.
std::string position_of(std::string_view text, size_t consumed);

} // namespace quorvin::settings_syntax
