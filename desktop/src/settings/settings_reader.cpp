/*
 * Parses settings text through nlohmann's SAX interface, so a fault can be placed and worded
 * without quoting any value. parse_settings feeds the text through CountingIterators that advance
 * consumed, which SettingsReader reads by reference to learn how far the parser has got. The
 * reader tracks nesting depth: the top-level value fixes the object or array form, values at depth
 * 1 go to a FieldSet by key or by position, and deeper values are passed over. The first failing
 * callback stores its message and stops the parse, and parse_settings appends the position.
 */
#include "settings/settings_json.hpp"

#include "settings/settings_fields.hpp"
#include "settings/settings_syntax.hpp"

#include <nlohmann/json.hpp>

#include <utility>

namespace quorvin {

namespace {

using namespace settings_fields;
using namespace settings_syntax;
using json = nlohmann::json;

class SettingsReader {
public:
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    // consumed is held by reference and must outlive the reader; the caller's iterators move it on
    // while parsing.
    SettingsReader(std::string_view text, const size_t& consumed)
        : m_text(text)
        , m_consumed(consumed)
    {
    }

    bool null() { return scalar(Kind::null); }
    bool boolean(bool) { return scalar(Kind::boolean); }
    bool number_integer(number_integer_t) { return scalar(Kind::number); }
    bool number_unsigned(number_unsigned_t) { return scalar(Kind::number); }
    bool number_float(number_float_t, const string_t&) { return scalar(Kind::number); }
    bool string(string_t& text) { return scalar(Kind::string, std::move(text)); }
    bool binary(binary_t&) { return scalar(Kind::other); }
    bool start_object(size_t) { return open(Form::object); }
    bool end_object() { return close(); }
    bool start_array(size_t) { return open(Form::array); }
    bool end_array() { return close(); }

    bool key(string_t& name)
    {
        // Cleared on every callback, so fail moves the position back only when the value just read
        // was a number.
        m_number = false;
        // Keys of nested objects are ignored; an unknown top-level key leaves m_field empty, so
        // its value is skipped in place.
        if (m_depth != 1)
            return true;
        m_field = field_named(name);
        if (!m_field)
            return true;
        auto claimed = m_fields.claim(*m_field);
        return claimed ? true : fail(claimed.error());
    }

    bool parse_error(size_t position, const std::string&, const nlohmann::detail::exception& error)
    {
        // Once the top-level value has closed, any later syntax fault is text after the record, as
        // in "{...} x".
        m_error = m_done ? "trailing characters" : syntax_message(error);
        m_error_at = position;
        return false;
    }

    std::optional<std::string> error() const { return m_error; }
    size_t error_at() const { return m_error_at; }
    Result<DesktopAgentSettings> finish() { return m_fields.finish(); }

private:
    enum class Form { none, object, array };

    bool scalar(Kind kind, std::string text = {})
    {
        m_number = kind == Kind::number;
        // A bare scalar as the whole document, such as "42", is refused as the wrong kind of
        // record.
        if (m_depth == 0)
            return fail(wrong_record(kind));
        return m_depth == 1 ? place(kind, std::move(text)) : true;
    }

    bool open(Form form)
    {
        m_number = false;
        // At depth 0 this opens the record and fixes its form; at depth 1 a nested value is still
        // a field's value and is type-checked, so "model": {} fails with "found an object".
        if (m_depth == 0)
            m_form = form;
        else if (m_depth == 1 && !place(form == Form::object ? Kind::object : Kind::array))
            return false;
        ++m_depth;
        return true;
    }

    bool close()
    {
        m_number = false;
        // Only the closing of the top-level value ends the record.
        if (--m_depth != 0)
            return true;
        m_done = true;
        // Four values leave openrouterApiKey absent; ["codex", null, null] fails with "invalid
        // length 3".
        if (m_form == Form::array && (m_count < 4 || m_count > 5))
            return fail(wrong_length(m_count));
        if (m_form == Form::object) {
            // A record without a provider fails here, at its closing brace: "{}" is reported at
            // column 2.
            auto record = m_fields.finish();
            if (!record)
                return fail(record.error());
        }
        return true;
    }

    // A value directly inside the record: a field's, or one that is skipped.
    bool place(Kind kind, std::string text = {})
    {
        std::optional<Field> field;
        // std::exchange uses up the key, so the next value cannot be assigned under it again.
        if (m_form == Form::object)
            field = std::exchange(m_field, std::nullopt);
        else if (m_count++ < field_count)
            field = Field(m_count - 1);
        if (!field)
            return true;
        auto assigned = m_fields.assign(*field, kind, std::move(text));
        return assigned ? true : fail(assigned.error());
    }

    bool fail(std::string message)
    {
        m_error = std::move(message);
        m_error_at = m_consumed;
        // The parser reads one byte past a number to see where it ends; a number always ends
        // in a digit, so a last byte that is none was only looked at.
        if (m_number && m_error_at > 0 && (m_text[m_error_at - 1] < '0' || m_text[m_error_at - 1] > '9'))
            --m_error_at;
        return false;
    }

    std::string_view m_text;
    const size_t& m_consumed;
    bool m_number = false; // the value just read is a number
    Form m_form = Form::none;
    size_t m_depth = 0;
    size_t m_count = 0;
    bool m_done = false;
    std::optional<Field> m_field;
    FieldSet m_fields;
    std::optional<std::string> m_error;
    size_t m_error_at = 0;
};

} // namespace

Result<DesktopAgentSettings> parse_settings(std::string_view text)
{
    size_t consumed = 0;
    SettingsReader reader(text, consumed);
    CountingIterator first(text.data(), &consumed);
    CountingIterator last(text.data() + text.size(), &consumed);
    // Success needs both a completed parse and no message recorded by the reader.
    if (json::sax_parse(first, last, &reader) && !reader.error())
        return reader.finish();
    // "syntax error" covers a failed parse that left no message.
    std::string message = reader.error().value_or("syntax error");
    // position_of turns the byte offset into the line and column suffix.
    return failure(message + position_of(text, reader.error_at()));
}

} // namespace quorvin
