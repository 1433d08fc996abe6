// Feeds arbitrary bytes to the settings reader. It aborts when a message repeats input that is
// not one of our own words (the input may be an API key), when a record read back from its
// written form differs, or when the two readers disagree about one document.

#include "settings/settings_json.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using quorvin::DesktopAgentSettings;

// Numbers in a message come from positions and lengths, not from the input; folding every run
// of digits to one keeps them from matching digits of the input by chance.
std::string fold_digits(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        bool digit = text[i] >= '0' && text[i] <= '9';
        if (digit && i > 0 && text[i - 1] >= '0' && text[i - 1] <= '9')
            continue;
        out += digit ? '0' : text[i];
    }
    return out;
}

// Everything the readers may say of their own, key names included.
std::string build_vocabulary()
{
    const std::vector<std::string> keys = { "provider", "model", "codexCliPath", "dataRoot", "openrouterApiKey" };
    const std::vector<std::string> kinds = { "null", "a boolean", "a number", "a string", "an object", "an array",
        "an unsupported value" };
    std::vector<std::string> phrases = {
        "missing field `provider`",
        "invalid length 0, expected an array of 4 or 5 values",
        "number out of range", "trailing characters", "invalid UTF-8 in a string",
        "unescaped control character in a string", "unterminated string", "invalid escape in a string",
        "invalid number", "invalid literal", "unexpected end of input", "expected a string key",
        "expected `:`", "expected `,` or `}`", "expected `,` or `]`", "expected a value", "syntax error",
        " at line 0 column 0",
    };
    for (const auto& kind : kinds) {
        phrases.push_back("invalid type: expected a settings object or array, found " + kind);
        for (const auto& key : keys) {
            phrases.push_back("invalid type for field `" + key + "`: expected a string, found " + kind);
            phrases.push_back("invalid type for field `" + key + "`: expected a string or null, found " + kind);
        }
    }
    for (const auto& key : keys)
        phrases.push_back("duplicate field `" + key + "`");
    std::string vocabulary;
    for (const auto& phrase : phrases)
        vocabulary += fold_digits(phrase) + '\x01';
    return vocabulary;
}

[[noreturn]] void fail(const char* what, std::string_view detail)
{
    std::fprintf(stderr, "%s: %.*s\n", what, int(detail.size()), detail.data());
    std::abort();
}

void check_message(std::string_view message, std::string_view input)
{
    static const std::string vocabulary = build_vocabulary();
    constexpr size_t window = 8;
    std::string folded_message = fold_digits(message);
    std::string folded_input = fold_digits(input);
    for (size_t at = 0; at + window <= folded_message.size(); ++at) {
        std::string_view piece = std::string_view(folded_message).substr(at, window);
        if (folded_input.find(piece) != std::string::npos && vocabulary.find(piece) == std::string::npos)
            fail("message repeats the input", message);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    auto parsed = quorvin::parse_settings(input);
    if (!parsed) {
        check_message(parsed.error(), input);
    } else {
        std::string written = quorvin::write_settings_text(*parsed);
        auto object = nlohmann::json::parse(written, nullptr, false);
        if (!object.is_object() || object.size() != 4 || object.contains("openrouterApiKey"))
            fail("the written form is not the four-key object", written);
        if (std::count(written.begin(), written.end(), '\n') != 6 || !written.ends_with("\n}\n"))
            fail("the written form is not six lines", written);
        auto back = quorvin::parse_settings(written);
        DesktopAgentSettings expected = *parsed;
        expected.openrouter_api_key.reset();
        if (!back || !(*back == expected))
            fail("the written form reads back differently", written);
    }

    auto value = nlohmann::json::parse(input, nullptr, false);
    if (value.is_discarded())
        return 0;
    auto converted = quorvin::settings_from_json(value);
    if (!converted)
        check_message(converted.error(), input);
    // The event reader refuses more (a key given twice), never less.
    if (parsed && (!converted || !(*converted == *parsed)))
        fail("the two readers disagree", input);
    return 0;
}
