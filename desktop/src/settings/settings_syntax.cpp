#include "settings/settings_syntax.hpp"

#include <algorithm>

namespace quorvin::settings_syntax {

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

// Lines count from 1; the column is the number of bytes read on the current line.
std::string position_of(std::string_view text, size_t consumed)
{
    std::string_view read = text.substr(0, std::min(consumed, text.size()));
    size_t line = 1 + size_t(std::count(read.begin(), read.end(), '\n'));
    size_t last = read.rfind('\n');
    size_t column = last == std::string_view::npos ? read.size() : read.size() - last - 1;
    return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

} // namespace quorvin::settings_syntax
