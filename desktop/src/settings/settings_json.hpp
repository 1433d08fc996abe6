#pragma once

#include "result.hpp"
#include "settings/settings.hpp"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

namespace quorvin {

// Reads the settings from JSON text: an object keyed by field name, or the positional array of
// four or five values. A failure's message ends in " at line L column C", where L counts lines
// from 1 and C counts the bytes read on that line: the position where the reader stood when it
// found the fault ("missing field `provider` at line 1 column 2" for "{}"). No message quotes
// the input beyond one of the record's key names, since the input may hold an API key.
[[nodiscard]] Result<DesktopAgentSettings> parse_settings(std::string_view text);

// The same rules and messages for a value already parsed, such as a command argument, without
// a position. A parsed object keeps one value per key, so a key given twice cannot be told.
[[nodiscard]] Result<DesktopAgentSettings> settings_from_json(const nlohmann::json& value);

// The settings file's text: six lines, never the key, ending in one line feed.
std::string write_settings_text(const DesktopAgentSettings& settings);

} // namespace quorvin
