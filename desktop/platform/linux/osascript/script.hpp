#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvin::chooser_tool {

// The prompt of `POSIX path of (choose folder with prompt "PROMPT")`, with the string's escapes
// undone; nothing for any other script.
std::optional<std::string> choose_folder_prompt(std::string_view script);

} // namespace quorvin::chooser_tool
