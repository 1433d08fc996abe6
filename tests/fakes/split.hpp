#pragma once

#include <string>
#include <vector>

namespace quorvin::testing {

// The entries of a NUL-terminated list, as the fake child prints its arguments and environment.
inline std::vector<std::string> split_nul(const std::string& bytes)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
        parts.push_back(bytes.substr(start, end - start));
    return parts;
}

} // namespace quorvin::testing
