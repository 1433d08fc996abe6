#pragma once

#include "result.hpp"
#include "settings/settings.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

// What the two JSON readers of the settings share: the fields, their rules and their messages.
namespace quorvin::settings_fields {

// In declaration order, which is also the order of the positional array form.
enum class Field { provider, model, codex_cli_path, data_root, openrouter_api_key };
inline constexpr size_t field_count = 5;

// What a JSON value turned out to be.
enum class Kind { null, boolean, number, string, object, array, other };

std::optional<Field> field_named(std::string_view key);
std::string_view key_of(Field field);

// The messages name a key or a kind, never a value: values may be the API key.
std::string wrong_record(Kind found);
std::string wrong_length(size_t length);

// Collects the fields of one record in the order the input gives them.
class FieldSet {
public:
    // A key met in an object: refused when it came before.
    [[nodiscard]] Result<void> claim(Field field);
    // The field's value: a string, or null for every field but the provider.
    [[nodiscard]] Result<void> assign(Field field, Kind kind, std::string text = {});
    // The record, unless the provider never came.
    [[nodiscard]] Result<DesktopAgentSettings> finish() const;

private:
    std::array<bool, field_count> m_claimed {};
    DesktopAgentSettings m_settings;
    bool m_has_provider = false;
};

} // namespace quorvin::settings_fields
