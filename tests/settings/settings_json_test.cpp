/*
 * Tests the settings JSON reader and writer through tables of cases. parse_settings turns text
 * into a DesktopAgentSettings record. It accepts an object keyed by field name or an array of four
 * or five values in field order, and each failure message ends with a line and column.
 * settings_from_json applies the same field and length rules to an already parsed json value, and
 * its messages carry no position. write_settings_text writes a fixed six-line object without the
 * API key, and the last test parses that text again to check that the rest of the record comes
 * back unchanged.
 */
#include "settings/settings_json.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace quorvin {
namespace {

using nlohmann::json;
using std::nullopt;

// One accepted input. expected lists the fields in the order provider, model, codexCliPath,
// dataRoot, openrouterApiKey, with nullopt where the text gave null or left the key out.
struct ReadCase {
    std::string name;
    std::string text;
    DesktopAgentSettings expected;
};

TEST(ParseSettings, ReadsBothFormsAndSkipsWhatItDoesNotKnow)
{
    // The reader keeps the provider exactly as written, blanks and case included, and decodes
    // escapes (surrogate pairs too) into UTF-8 bytes. It skips any value under an unknown key,
    // even one that nests known key names or repeats, so only top-level known keys count and can
    // clash.
    const std::vector<ReadCase> cases = {
        { "provider alone", R"({"provider":"codex"})", { "codex", nullopt, nullopt, nullopt, nullopt } },
        { "every field, with escapes",
            R"({"provider":" OpenRouter ","model":"a\"b\\c\/d\u00e9\ud83d\ude00","codexCliPath":null,)"
            R"("dataRoot":"/x y","openrouterApiKey":"sk-1"})",
            { " OpenRouter ", "a\"b\\c/d\xC3\xA9\xF0\x9F\x98\x80", nullopt, "/x y", "sk-1" } },
        { "non-ASCII written as it is", "{\"provider\":\"codex\",\"dataRoot\":\"/home/\xC3\xA9t\xC3\xA9\"}",
            { "codex", nullopt, nullopt, "/home/\xC3\xA9t\xC3\xA9", nullopt } },
        { "whitespace of every kind around the value", " \t\r\n{ \"provider\" :\t\"codex\" }\r\n\t ",
            { "codex", nullopt, nullopt, nullopt, nullopt } },
        { "unknown keys skipped whatever their value, even when they repeat",
            R"({"extra":[1,{"provider":5,"model":[]}],"provider":"codex","other":{"model":{"a":[null]}},)"
            R"("n":-1.5e3,"t":true,"x":1,"x":"again","model":"m"})",
            { "codex", "m", nullopt, nullopt, nullopt } },
        { "array of four", R"(["openrouter",null,null,null])", { "openrouter", nullopt, nullopt, nullopt, nullopt } },
        { "array of five", R"(["codex","m","/bin/codex","/data","k"])", { "codex", "m", "/bin/codex", "/data", "k" } },
        { "empty provider text is still a provider", R"({"provider":""})", { "", nullopt, nullopt, nullopt, nullopt } },
    };
    // ASSERT_TRUE ends the test on a failed row, so *parsed is never read from an error result,
    // and the streamed error() puts the reader's message into the failure output.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto parsed = parse_settings(row.text);
        ASSERT_TRUE(parsed) << parsed.error();
        EXPECT_EQ(*parsed, row.expected);
    }
}

// One refused input and the exact message the reader must give, position included.
struct FailCase {
    std::string name;
    std::string text;
    std::string message;
};

// Columns count the bytes read on the line when the fault was found: a field fault at the key
// or the value that shows it, a missing field at the closing brace, a syntax fault after the
// token that does not fit.
TEST(ParseSettings, RefusesWrongShapesWithTheirPosition)
{
    // Worked column: in {"provider":"codex","provider":"x"} the second key ends at byte 30, so the
    // duplicate is reported there before its value is read. In ["openrouter"] the closing bracket
    // is byte 14, where the length becomes known. Empty text reports column 0 because no byte was
    // read.
    const std::vector<FailCase> cases = {
        { "empty object", "{}", "missing field `provider` at line 1 column 2" },
        { "provider missing over several lines", "{\n  \"model\": null\n}\n",
            "missing field `provider` at line 3 column 1" },
        { "keys are case-sensitive", R"({"Provider":"codex"})", "missing field `provider` at line 1 column 20" },
        { "a nested provider does not count", R"({"x":{"provider":"codex"}})",
            "missing field `provider` at line 1 column 26" },
        { "model twice", "{\n  \"model\": \"a\",\n  \"model\": \"b\",\n  \"provider\": \"codex\"\n}",
            "duplicate field `model` at line 3 column 9" },
        { "provider twice", R"({"provider":"codex","provider":"x"})", "duplicate field `provider` at line 1 column 30" },
        { "key twice, the second null", R"({"provider":"codex","openrouterApiKey":"k","openrouterApiKey":null})",
            "duplicate field `openrouterApiKey` at line 1 column 61" },
        { "provider a number", R"({"provider": 5})",
            "invalid type for field `provider`: expected a string, found a number at line 1 column 14" },
        { "provider null", R"({"provider": null})",
            "invalid type for field `provider`: expected a string, found null at line 1 column 17" },
        { "model an array", R"({"provider":"codex","model":["a"]})",
            "invalid type for field `model`: expected a string or null, found an array at line 1 column 29" },
        { "data root an object", R"({"provider":"codex","dataRoot":{}})",
            "invalid type for field `dataRoot`: expected a string or null, found an object at line 1 column 32" },
        { "path a boolean", "{\"provider\":\"codex\",\n\"codexCliPath\":false}",
            "invalid type for field `codexCliPath`: expected a string or null, found a boolean at line 2 column 20" },
        { "a string for the record", R"("codex")",
            "invalid type: expected a settings object or array, found a string at line 1 column 7" },
        { "a number for the record", "42", "invalid type: expected a settings object or array, found a number at line 1 column 2" },
        { "array of one", R"(["openrouter"])", "invalid length 1, expected an array of 4 or 5 values at line 1 column 14" },
        { "empty array", "[]", "invalid length 0, expected an array of 4 or 5 values at line 1 column 2" },
        { "array of six", R"(["a",null,null,null,null,[1]])",
            "invalid length 6, expected an array of 4 or 5 values at line 1 column 29" },
        { "array with a number first", "[5 ,null,null,null]",
            "invalid type for field `provider`: expected a string, found a number at line 1 column 2" },
        { "array with an object second", R"(["codex",{},null,null])",
            "invalid type for field `model`: expected a string or null, found an object at line 1 column 10" },
        { "empty text", "", "unexpected end of input at line 1 column 0" },
        { "blanks only", " \n ", "unexpected end of input at line 2 column 1" },
        { "text after the value", R"({"provider":"codex"} x)", "trailing characters at line 1 column 22" },
        { "a second value on a later line", "{\"provider\":\"codex\"}\n\n  {}", "trailing characters at line 3 column 3" },
        { "comma before the brace", R"({"provider":"codex",})", "expected a string key at line 1 column 21" },
        { "no colon", R"({"provider" "codex"})", "expected `:` at line 1 column 19" },
        { "no comma in an object", R"({"provider":"codex" "model":null})", "expected `,` or `}` at line 1 column 27" },
        { "no comma in an array", R"(["codex" null])", "expected `,` or `]` at line 1 column 13" },
        { "no value", R"({"provider":})", "expected a value at line 1 column 13" },
        { "bad escape", R"({"provider":"co\u00"})", "invalid escape in a string at line 1 column 20" },
        { "unterminated string", R"({"provider":"a)", "unterminated string at line 1 column 14" },
        { "raw control character", "{\"provider\":\"a\x01\"}", "unescaped control character in a string at line 1 column 15" },
        { "bad literal", R"({"provider":tru})", "invalid literal at line 1 column 16" },
        { "bad number", R"({"provider":"codex","x":-})", "invalid number at line 1 column 26" },
        { "number too large", R"({"provider":"codex","x":1e999})", "number out of range at line 1 column 29" },
        { "invalid UTF-8 in a string", "{\"provider\":\"\xFF\"}", "invalid UTF-8 in a string at line 1 column 14" },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto parsed = parse_settings(row.text);
        // The whole message is compared, so any change to wording, field naming or position
        // counting breaks a row.
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error(), row.message);
    }
}

// The JSON library's own messages quote what they last read; ours must never pass that on,
// since the text read may be the API key.
TEST(ParseSettings, MessagesNeverQuoteTheInput)
{
    // Only the run "0123456789" is searched for, so a message that quotes even a cut piece of the
    // key still fails.
    const std::string secret = "sk-or-v1-0123456789abcdef";
    // Each text breaks the syntax or shape at or just after the key: a bare word, an unterminated
    // or malformed string, a missing comma, trailing text, a missing provider, wrong array
    // lengths, an overflowing number, and the key used as a key name.
    const std::vector<std::string> texts = {
        R"({"openrouterApiKey": )" + secret + "}",
        R"({"openrouterApiKey":")" + secret,
        R"({"openrouterApiKey":")" + secret + "\x01\"}",
        R"({"openrouterApiKey":")" + secret + R"(\x"})",
        R"({"openrouterApiKey":")" + secret + "\xC3\"}",
        R"({"openrouterApiKey":")" + secret + R"(" "provider":"codex"})",
        R"({"provider":"codex","openrouterApiKey":")" + secret + R"("} )" + secret,
        R"({"openrouterApiKey":")" + secret + R"("})",
        R"(["codex",null,null,null,")" + secret + R"(",1])",
        R"([")" + secret + R"(",null])",
        R"({"provider":1e999)" + secret + "}",
        "{\"" + secret + "\":" + secret + "}",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        auto parsed = parse_settings(text);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error().find("0123456789"), std::string::npos) << parsed.error();
    }
    // The trap is real: the library itself does quote the input.
    try {
        // texts[1] is an unterminated string that json::parse must reject. The catch then shows
        // that the library's own message holds the key digits, which is what gives the checks
        // above their point.
        json accepted = json::parse(texts[1]);
        // ADD_FAILURE records the failure without throwing, so a parse that wrongly succeeds is
        // reported instead of skipping the catch.
        ADD_FAILURE() << "the library accepted broken JSON";
    } catch (const json::exception& error) {
        EXPECT_NE(std::string(error.what()).find("0123456789"), std::string::npos) << error.what();
    }
}

// expected holds the record for an accepted value. When it is nullopt, the conversion must fail
// with exactly message.
struct ValueCase {
    std::string name;
    json value;
    std::optional<DesktopAgentSettings> expected;
    std::string message;
};

TEST(SettingsFromJson, FollowsTheReadersRulesWithoutAPosition)
{
    // The same rules as the text reader, without a position: extra keys are ignored, the key keeps
    // its blanks, a null field counts as absent, and a null json value is refused as a record.
    const std::vector<ValueCase> cases = {
        { "object", json { { "provider", "openrouter" }, { "model", nullptr }, { "extra", { 1, 2 } }, { "dataRoot", "/d" } },
            DesktopAgentSettings { "openrouter", nullopt, nullopt, "/d", nullopt }, "" },
        { "object with the key", json { { "provider", "codex" }, { "openrouterApiKey", " k " } },
            DesktopAgentSettings { "codex", nullopt, nullopt, nullopt, " k " }, "" },
        { "array of five", json::array({ "codex", "m", "p", "d", "k" }),
            DesktopAgentSettings { "codex", "m", "p", "d", "k" }, "" },
        { "array of four with nulls", json::array({ "codex", nullptr, nullptr, nullptr }),
            DesktopAgentSettings { "codex", nullopt, nullopt, nullopt, nullopt }, "" },
        { "no provider", json { { "model", "m" } }, nullopt, "missing field `provider`" },
        { "empty object", json::object(), nullopt, "missing field `provider`" },
        { "model a number", json { { "provider", "codex" }, { "model", 3 } }, nullopt,
            "invalid type for field `model`: expected a string or null, found a number" },
        { "provider null", json { { "provider", nullptr } }, nullopt,
            "invalid type for field `provider`: expected a string, found null" },
        { "array too short", json::array({ "codex" }), nullopt, "invalid length 1, expected an array of 4 or 5 values" },
        { "array too long", json::array({ "codex", nullptr, nullptr, nullptr, nullptr, nullptr }), nullopt,
            "invalid length 6, expected an array of 4 or 5 values" },
        { "array with a bad fourth", json::array({ "codex", nullptr, nullptr, true }), nullopt,
            "invalid type for field `dataRoot`: expected a string or null, found a boolean" },
        { "null", json(), nullopt, "invalid type: expected a settings object or array, found null" },
        { "string", json("codex"), nullopt, "invalid type: expected a settings object or array, found a string" },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto converted = settings_from_json(row.value);
        // Rows with an expected record check the result, and the rest check the error text.
        if (row.expected) {
            ASSERT_TRUE(converted) << converted.error();
            EXPECT_EQ(*converted, *row.expected);
        } else {
            ASSERT_FALSE(converted);
            EXPECT_EQ(converted.error(), row.message);
        }
    }
}

TEST(WriteSettingsText, WritesTheSixLineFormExactly)
{
    // The key holds text that must never reach the output, and every other field is set so that
    // all four written lines carry a string.
    DesktopAgentSettings defaults { "codex", "gpt-5.5", "codex",
        "/home/u/Library/Application Support/app.quorvin.desktop/data", "sk-never-written" };
    // Fields come in a fixed order with two-space indent, no comma after the last field and a
    // final line feed.
    EXPECT_EQ(write_settings_text(defaults),
        "{\n"
        "  \"provider\": \"codex\",\n"
        "  \"model\": \"gpt-5.5\",\n"
        "  \"codexCliPath\": \"codex\",\n"
        "  \"dataRoot\": \"/home/u/Library/Application Support/app.quorvin.desktop/data\"\n"
        "}\n");

    DesktopAgentSettings awkward { "a\"b\\c", "line\nnext\ttab\x01\x1f\x7f\b\f\r", "/opt/\xC3\xA9t\xC3\xA9/\xF0\x9F\x98\x80",
        nullopt, "k" };
    EXPECT_EQ(write_settings_text(awkward),
        "{\n"
        "  \"provider\": \"a\\\"b\\\\c\",\n"
        "  \"model\": \"line\\nnext\\ttab\\u0001\\u001f\x7f\\b\\f\\r\",\n"
        "  \"codexCliPath\": \"/opt/\xC3\xA9t\xC3\xA9/\xF0\x9F\x98\x80\",\n"
        "  \"dataRoot\": null\n"
        "}\n");
}

TEST(WriteSettingsText, ReadsBackAsTheSameRecordWithoutTheKey)
{
    // The third record has blanks, a quote, a backslash, a line feed and a control byte in the
    // provider, and an empty path. The reader does no trimming, so all of it must come back as
    // written.
    const std::vector<DesktopAgentSettings> records = {
        { "codex", nullopt, nullopt, nullopt, "k" },
        { "openrouter", "inclusionai/ring-2.6-1t:free", "/usr/bin/codex", "/data", nullopt },
        { " x\"\\\n\x02 ", "\xE2\x80\xA8", "", "\xC3\xA9", "k" },
    };
    for (const auto& record : records) {
        SCOPED_TRACE(record.provider);
        std::string text = write_settings_text(record);
        // The key's field name must not appear at all, not even with a null value.
        EXPECT_EQ(text.find("openrouterApiKey"), std::string::npos);
        auto back = parse_settings(text);
        ASSERT_TRUE(back) << back.error();
        // The writer drops the key, so the read-back record is compared with a copy whose key is
        // cleared.
        DesktopAgentSettings expected = record;
        expected.openrouter_api_key.reset();
        EXPECT_EQ(*back, expected);
    }
}

} // namespace
} // namespace quorvin
