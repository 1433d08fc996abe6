/*
 * Turns a parsed JSON value into DesktopAgentSettings by feeding each field's kind and string text
 * into a FieldSet, whose finish() builds the result. An object is matched by key name. An array is
 * read by position, and any other kind fails with wrong_record.
 */
#include "settings/settings_json.hpp"

#include "settings/settings_fields.hpp"

#include <nlohmann/json.hpp>

namespace quorvin {

namespace {

using namespace settings_fields;
using json = nlohmann::json;

Kind kind_of(const json& value)
{
    switch (value.type()) {
    case json::value_t::null: return Kind::null;
    case json::value_t::boolean: return Kind::boolean;
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float: return Kind::number;
    case json::value_t::string: return Kind::string;
    case json::value_t::object: return Kind::object;
    case json::value_t::array: return Kind::array;
    default: break;
    }
    return Kind::other;
}

Result<void> assign(FieldSet& fields, Field field, const json& value)
{
    Kind kind = kind_of(value);
    // Only a string passes its text; every other kind passes an empty string, so get<std::string>,
    // which throws on a non-string, is never reached for one.
    return fields.assign(field, kind, kind == Kind::string ? value.get<std::string>() : std::string());
}

} // namespace

Result<DesktopAgentSettings> settings_from_json(const json& value)
{
    FieldSet fields;
    if (value.is_object()) {
        for (size_t i = 0; i < field_count; ++i) {
            auto found = value.find(std::string(key_of(Field(i))));
            if (found == value.end())
                continue;
            auto assigned = assign(fields, Field(i), *found);
            if (!assigned)
                return failure(assigned.error());
        }
        return fields.finish();
    }
    if (value.is_array()) {
        // Elements are assigned before the length check, so a bad element is reported ahead of a
        // wrong length: a three-element array with an invalid second element fails on that
        // element. Elements past field_count are ignored.
        for (size_t i = 0; i < field_count && i < value.size(); ++i) {
            auto assigned = assign(fields, Field(i), value[i]);
            if (!assigned)
                return failure(assigned.error());
        }
        if (value.size() < 4 || value.size() > 5)
            return failure(wrong_length(value.size()));
        return fields.finish();
    }
    return failure(wrong_record(kind_of(value)));
}

} // namespace quorvin
