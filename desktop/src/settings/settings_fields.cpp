/*
 * Holds the field table and the checks shared by both settings readers. field_named and key_of map
 * between JSON keys and Field through one array indexed by the enum. FieldSet gathers one record:
 * claim refuses a repeated key, assign refuses a wrong type, and finish demands the provider.
 * Messages are built only from key names and kind names.
 */
#include "settings/settings_fields.hpp"

namespace quorvin::settings_fields {

namespace {

// Index i holds the key of Field(i), so this order must follow the enum's declaration.
constexpr std::array<std::string_view, field_count> keys = {
    "provider", "model", "codexCliPath", "dataRoot", "openrouterApiKey",
};

std::string_view kind_name(Kind kind)
{
    // Kind::other breaks out to the generic text below.
    switch (kind) {
    case Kind::null: return "null";
    case Kind::boolean: return "a boolean";
    case Kind::number: return "a number";
    case Kind::string: return "a string";
    case Kind::object: return "an object";
    case Kind::array: return "an array";
    case Kind::other: break;
    }
    return "an unsupported value";
}

// assign calls this only for optional fields, so the default branch serves openrouter_api_key.
std::optional<std::string>& slot(DesktopAgentSettings& settings, Field field)
{
    switch (field) {
    case Field::model: return settings.model;
    case Field::codex_cli_path: return settings.codex_cli_path;
    case Field::data_root: return settings.data_root;
    default: break;
    }
    return settings.openrouter_api_key;
}

} // namespace

std::optional<Field> field_named(std::string_view key)
{
    // A linear search over the five keys; matching is exact and case-sensitive, so "Provider"
    // finds nothing.
    for (size_t i = 0; i < field_count; ++i)
        if (keys[i] == key)
            return Field(i);
    return std::nullopt;
}

std::string_view key_of(Field field)
{
    return keys[size_t(field)];
}

std::string wrong_record(Kind found)
{
    return "invalid type: expected a settings object or array, found " + std::string(kind_name(found));
}

std::string wrong_length(size_t length)
{
    return "invalid length " + std::to_string(length) + ", expected an array of 4 or 5 values";
}

Result<void> FieldSet::claim(Field field)
{
    // Only the object form claims keys, since array positions cannot repeat.
    if (m_claimed[size_t(field)])
        return failure("duplicate field `" + std::string(key_of(field)) + "`");
    m_claimed[size_t(field)] = true;
    return {};
}

Result<void> FieldSet::assign(Field field, Kind kind, std::string text)
{
    // Only the provider is required to be a string; for any other field null is accepted and
    // clears its slot, so the field ends up absent.
    bool optional = field != Field::provider;
    if (kind != Kind::string && !(optional && kind == Kind::null)) {
        return failure("invalid type for field `" + std::string(key_of(field)) + "`: expected "
            + (optional ? "a string or null" : "a string") + ", found " + std::string(kind_name(kind)));
    }
    if (!optional) {
        m_settings.provider = std::move(text);
        m_has_provider = true;
    } else if (kind == Kind::string) {
        slot(m_settings, field) = std::move(text);
    } else {
        slot(m_settings, field).reset();
    }
    return {};
}

Result<DesktopAgentSettings> FieldSet::finish() const
{
    // Only the provider is checked; optional fields that never came stay absent.
    if (!m_has_provider)
        return failure("missing field `provider`");
    return m_settings;
}

} // namespace quorvin::settings_fields
