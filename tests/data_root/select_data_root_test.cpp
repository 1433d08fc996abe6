/*
 * Tests select_data_root, which runs the given chooser with "-e" and a choose-folder script and
 * turns the result into one of three outcomes. A zero status gives the trimmed stdout as the
 * folder, or nothing when it is blank. A non-zero status whose stderr names a cancel gives
 * nothing, and any other non-zero status gives the trimmed stderr as the error. FakeTool stands in
 * for the chooser and records its runs, arguments and input, and Outcome with expect_outcome
 * compares against all three kinds of result.
 */
#include "data_root/data_root.hpp"
#include "fake_tool.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

using namespace quorvin;
using quorvin::testing::FakeTool;
using quorvin::testing::FakeToolAnswer;
using quorvin::testing::read_file;
using quorvin::testing::ScopedEnv;
using quorvin::testing::TempDir;
using quorvin::testing::write_file;

namespace {

// What select_data_root gave: a folder, nothing, or a message.
struct Outcome {
    std::optional<std::string> folder;
    std::optional<std::string> error;

    // Both optionals empty means nothing was chosen. A set error means a failure, and the folder
    // is then ignored.
    static Outcome chosen(std::string folder) { return { std::move(folder), std::nullopt }; }
    static Outcome nothing() { return {}; }
    static Outcome failed(std::string message) { return { std::nullopt, std::move(message) }; }
};

// When an error is expected, only the message is compared. Otherwise the whole optional is
// compared, so nothing() requires a successful nullopt and not an empty string.
void expect_outcome(const Result<std::optional<std::string>>& got, const Outcome& expected)
{
    if (expected.error) {
        // On an unexpected success, prints the folder, or "null" for a cancel, so the failure
        // shows what came back.
        ASSERT_FALSE(got) << "gave " << (got && *got ? **got : "null");
        EXPECT_EQ(got.error(), *expected.error);
        return;
    }
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, expected.folder);
}

} // namespace

TEST(SelectDataRoot, RunsTheChooserWithTheChooseFolderScript)
{
    TempDir dir;
    FakeTool chooser(dir.path(), "osascript", { .out = "/Volumes/Data/\n", .err = "" });
    auto got = select_data_root(chooser.path());
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(chooser.runs(), 1);
    const std::string script = "POSIX path of (choose folder with prompt \"Select Quorvin data root\")";
    // Pins the script's length as a second check on the exact text passed after "-e".
    EXPECT_EQ(script.size(), 68u);
    EXPECT_EQ(chooser.arguments(), (std::vector<std::string> { "-e", script }));
    EXPECT_EQ(chooser.input(), "");
}

TEST(SelectDataRoot, TellsCancelsFailuresAndChosenFoldersApart)
{
    struct Case {
        const char* name;
        FakeToolAnswer answer;
        Outcome expected;
    };
    // A cancel is a non-zero status with "User canceled" or "-128" anywhere in stderr, in that
    // exact case. Either one alone is enough, and surrounding blanks do not matter.
    const Case cases[] = {
        { "the macOS cancel", { 1, "", "0:67: execution error: User canceled. (-128)\n" }, Outcome::nothing() },
        { "cancel named in words only", { 1, "", "User canceled" }, Outcome::nothing() },
        { "cancel named by number only", { 1, "", "error -128 happened" }, Outcome::nothing() },
        { "any non-zero status counts", { 7, "", "  User canceled.  " }, Outcome::nothing() },
        // The tests are case-sensitive and look at stderr alone.
        { "other case is no cancel", { 1, "", "user canceled\n" }, Outcome::failed("user canceled") },
        { "cancel on stdout is no cancel", { 1, "User canceled (-128)", " broken \n" }, Outcome::failed("broken") },
        { "other failure trimmed", { 2, "", " \n\tThe chooser broke.\n\n" }, Outcome::failed("The chooser broke.") },
        { "silent failure", { 1, "", "" }, Outcome::failed("") },
        { "invalid bytes replaced", { 1, "", "bad \xff byte\n" }, Outcome::failed("bad \xEF\xBF\xBD byte") },
        // On success only stdout counts, whatever stderr says.
        { "chosen folder keeps its slash", { 0, "/Users/me/Quorvin Data/\n", "User canceled" },
            Outcome::chosen("/Users/me/Quorvin Data/") },
        { "chosen folder trimmed", { 0, " \t/srv/data\n\n", "" }, Outcome::chosen("/srv/data") },
        { "chosen folder with invalid bytes", { 0, "/d\xfe/\n", "" }, Outcome::chosen("/d\xEF\xBF\xBD/") },
        { "empty output", { 0, "", "" }, Outcome::nothing() },
        { "blank output", { 0, "\n \t\r\n", "" }, Outcome::nothing() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        FakeTool chooser(dir.path(), "osascript", c.answer);
        expect_outcome(select_data_root(chooser.path()), c.expected);
        EXPECT_EQ(chooser.runs(), 1);
    }
}

TEST(SelectDataRoot, AChooserThatCannotStartIsTheSystemsErrorText)
{
    TempDir dir;
    write_file(dir / "not-a-program", "#!/bin/sh\necho /x/\n");
    std::filesystem::create_directory(dir / "folder");
    struct Case {
        const char* name;
        std::filesystem::path chooser;
        int error;
    };
    // A folder given as the chooser cannot be executed, so it fails with EACCES like a
    // non-executable file.
    const Case cases[] = {
        { "missing", dir / "missing", ENOENT },
        { "not executable", dir / "not-a-program", EACCES },
        { "a folder", dir / "folder", EACCES },
        { "bare name not on the search path", "quorvin-no-such-chooser", ENOENT },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_outcome(select_data_root(c.chooser), Outcome::failed(std::strerror(c.error)));
    }
}

TEST(SelectDataRoot, SavesAndCreatesNothing)
{
    // The chooser's answer only goes back to the page; it becomes the data root when the page
    // saves settings holding it. HOME points at the settings a careless save would touch.
    TempDir dir;
    ScopedEnv home("HOME", (dir / "home").c_str());
    // The same layout open_data_root reads under the home folder, so a save by select_data_root
    // would change this file.
    auto settings = dir / "home/Library/Application Support/app.quorvin.desktop/desktop-settings.json";
    const std::string stored = "{\n  \"provider\": \"codex\",\n  \"dataRoot\": \"/old\"\n}\n";
    write_file(settings, stored);
    auto chosen = dir / "not yet there";
    FakeTool chooser(dir.path(), "osascript", { .out = chosen.string() + "/\n", .err = "" });

    auto got = select_data_root(chooser.path());
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, chosen.string() + "/");
    EXPECT_EQ(read_file(settings), stored);
    // The chosen folder is only reported; select_data_root does not create it.
    EXPECT_FALSE(std::filesystem::exists(chosen));
}
