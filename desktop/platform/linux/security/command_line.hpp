#pragma once

#include "result.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvin::keychain_tool {

// A generic-password item is found by its service and account.
struct ItemAddress {
    std::string service;
    std::string account;
};

struct AddRequest {
    ItemAddress address;
    std::string label;
    std::string password;
    bool update = false; // -U: replace an existing item instead of failing
};

struct FindRequest {
    ItemAddress address;
    bool print_password = false; // -w
};

// One line of interactive mode as separate words: blanks separate them, "..." quotes, and a
// backslash takes the next character literally. Nothing when a quote is left open.
std::optional<std::vector<std::string>> split_line(std::string_view line);

// The options after the command's name. Messages never repeat a value: one may be a password.
[[nodiscard]] Result<AddRequest> parse_add(const std::vector<std::string>& options);
[[nodiscard]] Result<FindRequest> parse_find(const std::vector<std::string>& options);

} // namespace quorvin::keychain_tool
