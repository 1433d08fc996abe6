#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quorvin {

// Decodes bytes as UTF-8, replacing each invalid sequence by U+FFFD.
std::string decode_lossy(std::string_view bytes);

// Whether the bytes are UTF-8 without a single invalid sequence.
bool is_valid_utf8(std::string_view bytes);

// Removes leading and trailing Unicode White_Space characters from UTF-8 text.
std::string trim(std::string_view text);

// Full Unicode lower-casing of UTF-8 text.
std::string to_lower(std::string_view text);

// The path as text, with byte sequences that are not valid UTF-8 replaced by U+FFFD.
std::string path_string(const std::filesystem::path& path);

} // namespace quorvin
