#include "settings/settings_json.hpp"

#include "settings/settings_fields.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>
#include <utility>

namespace quorvin {

namespace {

using namespace settings_fields;
using json = nlohmann::json;

// Hands the parser one byte at a time and counts them, which tells the reader where it stands
// when it finds a fault of its own. The library keeps its own position, but only passes it on
// with syntax errors.
class CountingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    CountingIterator(const char* at, size_t* consumed)
        : m_at(at)
        , m_consumed(consumed)
    {
    }

    reference operator*() const { return *m_at; }
    CountingIterator& operator++()
    {
        ++m_at;
        ++*m_consumed;
        return *this;
    }
    CountingIterator operator++(int)
    {
        CountingIterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const CountingIterator& other) const { return m_at == other.m_at; }

private:
    const char* m_at;
    size_t* m_consumed;
};

// The library's exception texts quote the input, which may hold the API key, so only the fixed
// part before "last read" is looked at, and only to choose one of our own words.
std::string syntax_message(const nlohmann::detail::exception& error)
{
    if (error.id == 406)
        return "number out of range";
    std::string_view what = error.what();
    what = what.substr(0, what.find("; last read:"));
    struct Rule {
        std::string_view phrase;
        std::string_view message;
    };
    static constexpr Rule rules[] = {
        { "ill-formed UTF-8", "invalid UTF-8 in a string" },
        { "control character", "unescaped control character in a string" },
        { "missing closing quote", "unterminated string" },
        { "invalid string", "invalid escape in a string" },
        { "invalid number", "invalid number" },
        { "invalid literal", "invalid literal" },
        { "unexpected end of input", "unexpected end of input" },
        { "while parsing object key", "expected a string key" },
        { "while parsing object separator", "expected `:`" },
        { "while parsing object", "expected `,` or `}`" },
        { "while parsing array", "expected `,` or `]`" },
        { "while parsing value", "expected a value" },
    };
    for (const auto& rule : rules)
        if (what.find(rule.phrase) != std::string_view::npos)
            return std::string(rule.message);
    return "syntax error";
}

class SettingsReader {
public:
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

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
        m_number = false;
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
        if (m_depth == 0)
            return fail(wrong_record(kind));
        return m_depth == 1 ? place(kind, std::move(text)) : true;
    }

    bool open(Form form)
    {
        m_number = false;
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
        if (--m_depth != 0)
            return true;
        m_done = true;
        if (m_form == Form::array && (m_count < 4 || m_count > 5))
            return fail(wrong_length(m_count));
        if (m_form == Form::object) {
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

// Lines count from 1; the column is the number of bytes read on the current line.
std::string position_of(std::string_view text, size_t consumed)
{
    std::string_view read = text.substr(0, std::min(consumed, text.size()));
    size_t line = 1 + size_t(std::count(read.begin(), read.end(), '\n'));
    size_t last = read.rfind('\n');
    size_t column = last == std::string_view::npos ? read.size() : read.size() - last - 1;
    return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

} // namespace

Result<DesktopAgentSettings> parse_settings(std::string_view text)
{
    size_t consumed = 0;
    SettingsReader reader(text, consumed);
    CountingIterator first(text.data(), &consumed);
    CountingIterator last(text.data() + text.size(), &consumed);
    if (json::sax_parse(first, last, &reader) && !reader.error())
        return reader.finish();
    std::string message = reader.error().value_or("syntax error");
    return failure(message + position_of(text, reader.error_at()));
}

} // namespace quorvin
