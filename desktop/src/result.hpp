#pragma once

#include <expected>
#include <string>

namespace quorvin {

// Every operation that can fail gives its value or a message text; a message from a called
// operation is passed on unchanged.
template <class T>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> failure(std::string message)
{
    return std::unexpected(std::move(message));
}

} // namespace quorvin
