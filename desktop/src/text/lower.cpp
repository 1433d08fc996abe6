#include "text/text.hpp"

#include <glib.h>

#include <vector>

namespace quorvin {

namespace {

constexpr gunichar capital_i_with_dot = 0x0130;
constexpr gunichar capital_sigma = 0x03A3;
constexpr gunichar final_sigma = 0x03C2;

bool is_cased(gunichar c)
{
    return g_unichar_isupper(c) || g_unichar_islower(c) || g_unichar_istitle(c);
}

// Marks, format characters and modifiers, plus the apostrophes and middle dots that may sit
// inside a word: letters on either side of them still count as the word's neighbours.
bool is_case_ignorable(gunichar c)
{
    switch (g_unichar_type(c)) {
    case G_UNICODE_NON_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK:
    case G_UNICODE_FORMAT:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_MODIFIER_SYMBOL:
        return true;
    default:
        break;
    }
    switch (c) {
    case 0x0027: case 0x002E: case 0x003A: case 0x00B7: case 0x0387: case 0x05F4:
    case 0x2018: case 0x2019: case 0x2024: case 0x2027: case 0xFE13: case 0xFE52:
    case 0xFE55: case 0xFF07: case 0xFF0E: case 0xFF1A:
        return true;
    default:
        return false;
    }
}

// A capital sigma that ends a word lower-cases to the final form.
bool ends_word(const std::vector<gunichar>& chars, size_t at)
{
    bool after_letter = false;
    for (size_t i = at; i-- > 0;) {
        if (is_case_ignorable(chars[i]))
            continue;
        after_letter = is_cased(chars[i]);
        break;
    }
    if (!after_letter)
        return false;
    for (size_t i = at + 1; i < chars.size(); ++i) {
        if (is_case_ignorable(chars[i]))
            continue;
        return !is_cased(chars[i]);
    }
    return true;
}

void append(std::string& text, gunichar c)
{
    char buffer[6];
    text.append(buffer, size_t(g_unichar_to_utf8(c, buffer)));
}

} // namespace

// GLib's g_utf8_strdown would do, but it follows the process locale (a Turkish locale maps
// "I" to a dotless "ı"), and a provider name must lower-case the same everywhere.
std::string to_lower(std::string_view input)
{
    std::string valid = decode_lossy(input);
    std::vector<gunichar> chars;
    for (const char* p = valid.data(); p < valid.data() + valid.size(); p = g_utf8_next_char(p))
        chars.push_back(g_utf8_get_char(p));

    std::string text;
    text.reserve(valid.size());
    for (size_t i = 0; i < chars.size(); ++i) {
        gunichar c = chars[i];
        if (c == capital_i_with_dot) {
            text += "i\xCC\x87"; // i followed by a combining dot above
        } else if (c == capital_sigma && ends_word(chars, i)) {
            append(text, final_sigma);
        } else {
            append(text, g_unichar_tolower(c));
        }
    }
    return text;
}

} // namespace quorvin
