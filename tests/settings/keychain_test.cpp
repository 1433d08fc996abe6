/*
 * Drives the keychain functions against a FakeTool named security, which records its runs,
 * arguments and standard input and answers with a chosen exit code and output. Storing must send
 * exactly one quoted add command on standard input under -i, while reading and the presence test
 * pass find arguments. A tool that cannot start yields the start error's text.
 */
#include "settings/keychain.hpp"

#include "fake_tool.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace quorvin {
namespace {

using testing::FakeTool;
using testing::FakeToolAnswer;
using testing::TempDir;

// The find command for the shell's one item; reading adds -w so the secret itself is printed.
const std::vector<std::string> find_arguments = { "find-generic-password", "-a", "default", "-s",
    "app.quorvin.desktop.openrouter" };

std::string store_line(const std::string& quoted_key)
{
    // The trailing -U asks the tool to update an existing item.
    return "add-generic-password -a default -s app.quorvin.desktop.openrouter -w " + quoted_key + " -U\n";
}

bool mentions(const std::vector<std::string>& arguments, const std::string& text)
{
    for (const auto& argument : arguments)
        if (argument.find(text) != std::string::npos)
            return true;
    return false;
}

TEST(StoreOpenrouterKey, WritesOneQuotedCommandToTheToolsInputAndNeverAnArgument)
{
    struct Case {
        std::string key;
        std::string quoted;
    };
    const std::vector<Case> cases = {
        { " sk-or-v1-abc \n", "\"sk-or-v1-abc\"" },
        { "\xE3\x80\x80sk-or-v1-abc\xC2\xA0", "\"sk-or-v1-abc\"" },
        { "a\"b\\c\\\"", "\"a\\\"b\\\\c\\\\\\\"\"" },
        { "k e y \xC3\xA9 -U $(x) 'q'", "\"k e y \xC3\xA9 -U $(x) 'q'\"" },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.key);
        TempDir dir;
        FakeTool tool(dir.path(), "security");
        auto stored = store_openrouter_key(tool.path(), row.key);
        ASSERT_TRUE(stored) << stored.error();
        EXPECT_EQ(tool.runs(), 1);
        // The key travels only on standard input, so the argument list is just -i.
        EXPECT_EQ(tool.arguments(), std::vector<std::string> { "-i" });
        EXPECT_EQ(tool.input(), store_line(row.quoted));
        EXPECT_FALSE(mentions(tool.arguments(), "sk-or"));
    }
}

TEST(StoreOpenrouterKey, BlankKeysRunNothingAndControlCharactersAreRefused)
{
    struct Case {
        std::string key;
        bool refused;
    };
    // A key that is blank after trimming succeeds without running the tool. A tab, CR, LF, NUL,
    // DEL or the non-ASCII control of the last row is refused, also without a run, so a line break
    // can never start a second command on the tool's input.
    const std::vector<Case> cases = {
        { "", false },
        { "   ", false },
        { "\t\r\n", false },
        { "\xE3\x80\x80\xC2\x85", false },
        { "sk-or\nadd-generic-password -a x", true },
        { "sk-or\tpart", true },
        { "sk-or\rpart", true },
        { std::string("sk-or\0part", 10), true },
        { "sk-or\x7fpart", true },
        { "sk-or\xC2\x85part", true },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.key);
        TempDir dir;
        FakeTool tool(dir.path(), "security");
        auto stored = store_openrouter_key(tool.path(), row.key);
        EXPECT_EQ(tool.runs(), 0);
        if (!row.refused) {
            EXPECT_TRUE(stored) << stored.error();
            continue;
        }
        ASSERT_FALSE(stored);
        EXPECT_EQ(stored.error(), "The OpenRouter API key must not contain line breaks or other control characters");
    }
}

TEST(StoreOpenrouterKey, AFailingToolGivesItsTrimmedErrorText)
{
    struct Case {
        int exit_code;
        std::string err;
        std::string message;
    };
    // Standard output is ignored and the message is the trimmed standard error, empty when that is
    // empty. A byte that is not valid UTF-8 comes out as the replacement bytes shown in the third
    // row.
    const std::vector<Case> cases = {
        { 1, "", "" },
        { 45, "  The item already exists.\n", "The item already exists." },
        { 2, "bad \xFF byte\n", "bad \xEF\xBF\xBD byte" },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.message);
        TempDir dir;
        FakeTool tool(dir.path(), "security", { .exit_code = row.exit_code, .out = "ignored\n", .err = row.err });
        auto stored = store_openrouter_key(tool.path(), "sk-1");
        EXPECT_EQ(tool.runs(), 1);
        ASSERT_FALSE(stored);
        EXPECT_EQ(stored.error(), row.message);
    }
}

TEST(ReadOpenrouterKey, GivesTheTrimmedOutputOrNoKey)
{
    struct Case {
        FakeToolAnswer answer;
        std::optional<std::string> key;
    };
    // Exit 0 with non-blank output gives the trimmed key. Blank output or any non-zero exit gives
    // no key rather than an error, even when output is present.
    const std::vector<Case> cases = {
        { { 0, "sk-or-v1-abc\n", "" }, "sk-or-v1-abc" },
        { { 0, " \t sk 1 \r\n", "" }, "sk 1" },
        { { 0, "k\xFF\n", "" }, "k\xEF\xBF\xBD" },
        { { 0, "", "" }, std::nullopt },
        { { 0, " \n", "" }, std::nullopt },
        { { 44, "", "The specified item could not be found.\n" }, std::nullopt },
        { { 1, "sk-or-v1-abc\n", "no keychain" }, std::nullopt },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.answer.out + "/" + std::to_string(row.answer.exit_code));
        TempDir dir;
        FakeTool tool(dir.path(), "security", row.answer);
        auto key = read_openrouter_key(tool.path());
        ASSERT_TRUE(key) << key.error();
        EXPECT_EQ(*key, row.key);
        auto expected = find_arguments;
        expected.push_back("-w");
        EXPECT_EQ(tool.arguments(), expected);
        // Reading sends nothing on standard input.
        EXPECT_EQ(tool.input(), "");
    }
}

TEST(OpenrouterKeyConfigured, AnswersYesExactlyForStatusZero)
{
    struct Case {
        FakeToolAnswer answer;
        bool configured;
    };
    // Only the exit status decides, and the command carries no -w.
    const std::vector<Case> cases = {
        { { 0, "class: \"genp\"\n", "" }, true },
        { { 0, "", "" }, true }, // an item whose secret is empty still counts
        { { 44, "", "not found\n" }, false },
        { { 1, "", "" }, false },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.answer.exit_code);
        TempDir dir;
        FakeTool tool(dir.path(), "security", row.answer);
        EXPECT_EQ(openrouter_key_configured(tool.path()), row.configured);
        EXPECT_EQ(tool.arguments(), find_arguments);
    }
}

TEST(KeychainTool, ThatCannotBeStartedIsAnErrorForStoreAndReadAndNoForThePresenceTest)
{
    TempDir dir;
    // Written as a script but, as the expected EACCES shows, not executable.
    auto not_executable = dir / "security";
    testing::write_file(not_executable, "#!/bin/sh\nexit 0\n");
    struct Case {
        std::filesystem::path tool;
        std::string message;
    };
    const std::vector<Case> cases = {
        { dir / "missing" / "security", std::strerror(ENOENT) },
        { not_executable, std::strerror(EACCES) },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.tool.string());
        auto stored = store_openrouter_key(row.tool, "sk-1");
        ASSERT_FALSE(stored);
        // A start failure gives the bare strerror text for both store and read, while the presence
        // test simply answers no.
        EXPECT_EQ(stored.error(), row.message);
        auto key = read_openrouter_key(row.tool);
        ASSERT_FALSE(key);
        EXPECT_EQ(key.error(), row.message);
        EXPECT_FALSE(openrouter_key_configured(row.tool));
    }
}

} // namespace
} // namespace quorvin
