#pragma once

#include "result.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvin {

// The one keychain item of the shell: a generic password holding the OpenRouter API key.
inline constexpr std::string_view openrouter_service = "app.quorvin.desktop.openrouter";
inline constexpr std::string_view openrouter_account = "default";

// Stores the trimmed key through the keychain tool, replacing an earlier one; a blank key
// stores nothing and leaves an earlier one in place. A failure is the tool's trimmed error text.
[[nodiscard]] Result<void> store_openrouter_key(const std::filesystem::path& tool, std::string_view key);

// The stored key; nothing when the tool finds none or fails. A message only when the tool
// cannot be started.
[[nodiscard]] Result<std::optional<std::string>> read_openrouter_key(const std::filesystem::path& tool);

// Whether an item exists, without ever printing its secret; any failure answers no.
bool openrouter_key_configured(const std::filesystem::path& tool);

} // namespace quorvin
