#include "text/text.hpp"

namespace quorvin {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Length of the longest prefix of bytes[at..] that starts a well-formed sequence, and whether
// that prefix is a whole code point. Following Unicode's "maximal subpart" practice, a
// truncated or broken sequence is replaced as one unit and the byte that broke it is looked at
// again, so every decoder that follows the practice produces the same text.
struct Step {
    size_t length;
    bool valid;
};

Step step_at(std::string_view bytes, size_t at)
{
    auto lead = static_cast<unsigned char>(bytes[at]);
    if (lead < 0x80)
        return { 1, true };
    size_t need;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF)
        need = 1;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0)
            low = 0xA0; // overlong
        if (lead == 0xED)
            high = 0x9F; // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0)
            low = 0x90; // overlong
        if (lead == 0xF4)
            high = 0x8F; // beyond U+10FFFF
    } else
        return { 1, false };

    size_t length = 1;
    for (size_t k = 0; k < need; ++k, ++length) {
        if (at + length >= bytes.size())
            return { length, false };
        auto next = static_cast<unsigned char>(bytes[at + length]);
        if (next < low || next > high)
            return { length, false };
        low = 0x80;
        high = 0xBF;
    }
    return { length, true };
}

} // namespace

std::string decode_lossy(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (size_t at = 0; at < bytes.size();) {
        Step step = step_at(bytes, at);
        if (step.valid)
            text.append(bytes.substr(at, step.length));
        else
            text.append(replacement);
        at += step.length;
    }
    return text;
}

bool is_valid_utf8(std::string_view bytes)
{
    for (size_t at = 0; at < bytes.size();) {
        Step step = step_at(bytes, at);
        if (!step.valid)
            return false;
        at += step.length;
    }
    return true;
}

std::string path_string(const std::filesystem::path& path)
{
    return decode_lossy(path.native());
}

} // namespace quorvin
