/*
 * Tests the text helpers on tables of raw bytes: decode_lossy against is_valid_utf8, path_string,
 * trim with Unicode white space, and to_lower with full Unicode case mapping.
 */
#include "text/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvin {
namespace {

// The replacement character U+FFFD in UTF-8, three bytes.
const std::string fffd = "\xEF\xBF\xBD";

struct DecodeCase {
    std::string name;
    std::string bytes;
    std::string text;
};

// A valid start that is cut short yields one replacement, as in the truncated rows. A byte that
// cannot continue what came before ends the subpart, so the overlong, surrogate and out-of-range
// rows yield one replacement per byte.
TEST(DecodeLossy, ReplacesEachMaximalInvalidSubpartOnce)
{
    const std::vector<DecodeCase> cases = {
        { "empty", "", "" },
        { "ascii with a NUL", std::string("a\0b", 3), std::string("a\0b", 3) },
        { "two, three and four byte forms", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" },
        { "lone continuation byte", "a\x80z", "a" + fffd + "z" },
        { "never-valid bytes", "\xC0\xC1\xF5\xFF", fffd + fffd + fffd + fffd },
        { "overlong three-byte form", "\xE0\x80\xAF", fffd + fffd + fffd },
        { "encoded surrogate", "\xED\xA0\x80", fffd + fffd + fffd },
        { "beyond U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd },
        { "truncated at the end", "ok\xE2\x82", "ok" + fffd },
        { "truncated four-byte form before ASCII", "\xF0\x9F\x98x", fffd + "x" },
        // The example of the Unicode standard's chapter on conversion.
        { "mixed run", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
            "a" + fffd + fffd + fffd + "b" + fffd + "c" + fffd + fffd + "d" },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(decode_lossy(row.bytes), row.text);
        // Valid input decodes unchanged and any replacement changes the bytes, so decoding is the
        // identity exactly for the valid rows.
        EXPECT_EQ(is_valid_utf8(row.bytes), row.bytes == row.text);
    }
}

TEST(PathString, ReplacesBytesThatAreNotUtf8)
{
    // An invalid byte in the path is replaced and the valid bytes around it are kept.
    EXPECT_EQ(path_string("/home/\xC3\xA9t\xE9/data"), "/home/\xC3\xA9t" + fffd + "/data");
    EXPECT_EQ(path_string(std::filesystem::path("/a") / "b c"), "/a/b c");
}

struct TextCase {
    std::string name;
    std::string input;
    std::string expected;
};

// Zero width space, byte order mark and Mongolian vowel separator are not white space and stay. An
// invalid byte ends the trim on its side and is kept as is, not replaced as to_lower does.
TEST(Trim, RemovesUnicodeWhiteSpaceFromBothEndsOnly)
{
    const std::vector<TextCase> cases = {
        { "empty", "", "" },
        { "blanks only", " \t ", "" },
        { "ASCII controls that are space", "\t\n\v\f\r a b \r\n", "a b" },
        { "no-break space and ideographic space", "\xC2\xA0x\xE3\x80\x80", "x" },
        { "next line, ogham mark, en quad, hair space", "\xC2\x85\xE1\x9A\x80\xE2\x80\x80k\xE2\x80\x8A", "k" },
        { "line and paragraph separators, narrow and math spaces",
            "\xE2\x80\xA8\xE2\x80\xA9v\xE2\x80\xAF\xE2\x81\x9F", "v" },
        { "zero width space is not white space", "\xE2\x80\x8Bz\xE2\x80\x8B", "\xE2\x80\x8Bz\xE2\x80\x8B" },
        { "byte order mark is not white space", "\xEF\xBB\xBFz", "\xEF\xBB\xBFz" },
        { "Mongolian vowel separator is not white space", "z\xE1\xA0\x8E", "z\xE1\xA0\x8E" },
        { "inner spaces stay", "  a \xC2\xA0 b  ", "a \xC2\xA0 b" },
        { "broken bytes stop the trim", " \xFF \x80 ", "\xFF \x80" },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(trim(row.input), row.expected);
    }
}

TEST(ToLower, LowerCasesAllOfUnicodeWhateverTheLocale)
{
    const std::vector<TextCase> cases = {
        { "ASCII", " OpenRouter AZURE ", " openrouter azure " },
        { "Latin-1", "\xC3\x80\xC3\x89\xC3\x8E", "\xC3\xA0\xC3\xA9\xC3\xAE" },
        { "Cyrillic", "\xD0\x9A\xD0\x98\xD0\xA0", "\xD0\xBA\xD0\xB8\xD1\x80" },
        { "capital I with dot grows a combining dot", "\xC4\xB0x", "i\xCC\x87x" },
        { "title-case digraph", "\xC7\x85", "\xC7\x86" },
        { "capital sharp s", "\xE1\xBA\x9E", "\xC3\x9F" },
        { "sigma ending a word", "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3 \xCE\x91",
            "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82 \xCE\xB1" },
        { "sigma inside a word", "\xCE\xA3\xCE\x91\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1\xCF\x83\xCE\xB1" },
        { "sigma alone", "\xCE\xA3", "\xCF\x83" },
        { "sigma before an apostrophe at the end", "\xCE\x91\xCE\xA3'", "\xCE\xB1\xCF\x82'" },
        { "invalid bytes become U+FFFD", "A\xFF" "B", "a" + fffd + "b" },
        { "digits and symbols unchanged", "GPT-5.5/x:y", "gpt-5.5/x:y" },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(to_lower(row.input), row.expected);
    }
}

} // namespace
} // namespace quorvin
