#pragma once

#include "command_line.hpp"
#include "result.hpp"

#include <optional>
#include <string>

namespace quorvin::keychain_tool {

// Whether the item was written, or why not.
enum class Stored { created, updated, exists };

// Items live in the default collection with the string attributes "service" and "account",
// the same two that other Secret Service clients use, so either side finds the other's items.
[[nodiscard]] Result<Stored> add_item(const AddRequest& request);

// The secret of the first matching item; nothing when there is none.
[[nodiscard]] Result<std::optional<std::string>> find_item(const ItemAddress& address);

} // namespace quorvin::keychain_tool
