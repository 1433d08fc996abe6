/*
 * Trims blanks from the script, requires the fixed opening up to the prompt's opening quote, then
 * reads the prompt character by character, undoing backslash escapes, until an unescaped quote;
 * after that quote only the closing parenthesis may follow.
 */
#include "script.hpp"

namespace quorvin::chooser_tool {

namespace {

constexpr std::string_view head = "POSIX path of (choose folder with prompt \"";
constexpr std::string_view tail = ")";

std::string_view strip_blanks(std::string_view text)
{
    constexpr std::string_view blanks = " \t\r\n";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    // Once a first non-blank exists, a last one does too; for "  ab \n" the first is 2 and the
    // last is 3, giving "ab".
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

} // namespace

std::optional<std::string> choose_folder_prompt(std::string_view script)
{
    script = strip_blanks(script);
    if (!script.starts_with(head))
        return std::nullopt;
    std::string prompt;
    // The script language's string escapes; a quote without a backslash ends the string.
    for (size_t i = head.size(); i < script.size(); ++i) {
        char c = script[i];
        if (c == '"') {
            // Blanks were already trimmed, so any text after the closing parenthesis rejects the
            // whole script.
            if (script.substr(i + 1) != tail)
                return std::nullopt;
            return prompt;
        }
        if (c != '\\') {
            prompt += c;
            continue;
        }
        // A backslash as the script's last character has nothing to escape.
        if (++i == script.size())
            return std::nullopt;
        switch (script[i]) {
        case '"': prompt += '"'; break;
        case '\\': prompt += '\\'; break;
        case 'n': prompt += '\n'; break;
        case 'r': prompt += '\r'; break;
        case 't': prompt += '\t'; break;
        default: return std::nullopt;
        }
    }
    // The text ended before an unescaped quote closed the prompt.
    return std::nullopt;
}

} // namespace quorvin::chooser_tool
