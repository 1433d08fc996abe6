/*
 * Tests probe_codex_cli, which runs the given CLI with --version and turns its exit status and
 * output into a CodexProbe of ready flag, version and detail text. Only exit status 0 gives ready.
 * The version is the first non-blank line of standard output, or of standard error when output is
 * blank. A failure quotes both streams, cut to 240 scalar values, with invalid UTF-8 replaced.
 * FakeTool answers with a set exit code and streams and records the arguments and input it got.
 * The shell scripts written here check the environment, standard input, PATH lookup and the time
 * limit.
 */
#include "status/codex_probe.hpp"

#include "fake_tool.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/wait.h>

namespace quorvin {
namespace {

using namespace std::chrono_literals;
using testing::FakeTool;
using testing::FakeToolAnswer;
using testing::ScopedEnv;
using testing::TempDir;

// The detail given when the CLI exits without success and says nothing.
const std::string silent_failure = "Codex CLI is not signed in or did not answer --version.";

void write_script(const std::filesystem::path& path, const std::string& body)
{
    testing::write_file(path, "#!/bin/sh\n" + body);
    // owner_all includes execute permission, so the script can be run directly.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// 300 scalar values of one to four bytes each, so that a cut by bytes and a cut by scalar
// values differ.
std::string mixed_text(size_t scalars)
{
    const char* cycle[] = { "a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80" };
    std::string text;
    for (size_t i = 0; i < scalars; ++i)
        text += cycle[i % 4];
    return text;
}

// No child of ours is left, running or waiting to be reaped.
bool no_children_left()
{
    // With pid -1 and WNOHANG, waitpid returns 0 for a running child and the pid for an unreaped
    // one. It returns -1 with ECHILD only when no child exists at all.
    return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

TEST(CodexProbe, ReadsTheAnswerToVersionByExitStatusAndText)
{
    struct Case {
        std::string name;
        FakeToolAnswer answer;
        CodexProbe expected;
    };
    const std::string long_out = mixed_text(150);
    const std::string long_err = mixed_text(150);
    // Output, a line feed, then error: the line feed is the 151st scalar value of the quote.
    const std::string long_quote = long_out + "\n" + mixed_text(89);
    const std::vector<Case> cases = {
        { "exit 0, two lines", { 0, "codex-cli 0.42.0\nsecond line\n", "" },
            { true, "codex-cli 0.42.0", "Codex CLI ready (codex-cli 0.42.0)." } },
        { "exit 0, only standard error, CRLF", { 0, " \n", "codex 1.2\r\nmore\r\n" },
            { true, "codex 1.2", "Codex CLI ready (codex 1.2)." } },
        { "exit 0, both streams: output first", { 0, "from out", "from err" },
            { true, "from out", "Codex CLI ready (from out)." } },
        { "exit 0, leading blank lines trimmed away", { 0, "\n\n  v3\nrest", "" },
            { true, "v3", "Codex CLI ready (v3)." } },
        { "exit 0, silent", { 0, "", "" }, { true, std::nullopt, "Codex CLI ready." } },
        { "exit 0, only white space", { 0, " \t\n", "\xE3\x80\x80\n" },
            { true, std::nullopt, "Codex CLI ready." } },
        { "exit 1, silent", { 1, "", "" }, { false, std::nullopt, silent_failure } },
        { "exit 1, both streams quoted whole", { 1, "not logged in\n", "run codex login\n" },
            { false, std::nullopt, "Codex CLI is not ready: not logged in\nrun codex login" } },
        { "exit 1, 300 scalar values cut at 240", { 1, long_out, long_err },
            { false, std::nullopt, "Codex CLI is not ready: " + long_quote } },
        { "exit 2, invalid UTF-8 replaced", { 2, "\xFF" "bad\xC3", "" },
            { false, std::nullopt, "Codex CLI is not ready: \xEF\xBF\xBD" "bad\xEF\xBF\xBD" } },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        FakeTool cli(dir.path(), "codex", row.answer);
        EXPECT_EQ(probe_codex_cli(cli.path().string()), row.expected);
        // The probe passes exactly --version and writes nothing to the CLI's input.
        EXPECT_EQ(cli.arguments(), std::vector<std::string> { "--version" });
        EXPECT_EQ(cli.input(), "");
    }
}

TEST(CodexProbe, QuotesAtMost240ScalarValuesOfOneStream)
{
    struct Case {
        size_t scalars;
        size_t quoted;
    };
    // Rows around the limit: 239 and 240 are quoted whole, and 241 and 300 are cut to 240.
    for (const Case row : { Case { 239, 239 }, Case { 240, 240 }, Case { 241, 240 }, Case { 300, 240 } }) {
        SCOPED_TRACE(row.scalars);
        TempDir dir;
        FakeTool cli(dir.path(), "codex", { 1, "", mixed_text(row.scalars) });
        EXPECT_EQ(probe_codex_cli(cli.path().string()).detail, "Codex CLI is not ready: " + mixed_text(row.quoted));
    }
}

TEST(CodexProbe, RunsWithNoColourAndNullInputAndLooksBareNamesUpInThePath)
{
    TempDir dir;
    // The script prints the NO_COLOR value and the target of its standard input.
    write_script(dir / "codex", "printf 'NO_COLOR=%s stdin=%s' \"$NO_COLOR\" \"$(readlink /proc/self/fd/0)\"\n");
    // NO_COLOR is preset to 0, so the expected 1 shows that the probe sets it itself.
    ScopedEnv colour("NO_COLOR", "0");
    ScopedEnv path("PATH", (dir.path().string() + ":/usr/bin:/bin").c_str());
    CodexProbe expected { true, "NO_COLOR=1 stdin=/dev/null", "Codex CLI ready (NO_COLOR=1 stdin=/dev/null)." };
    // A bare name found through PATH and a full path must give the same result.
    EXPECT_EQ(probe_codex_cli("codex"), expected);
    EXPECT_EQ(probe_codex_cli((dir / "codex").string()), expected);
}

TEST(CodexProbe, ACliThatCannotBeStartedIsUnavailableWithoutTheSystemsReason)
{
    TempDir dir;
    testing::write_file(dir / "not-executable", "#!/bin/sh\nexit 0\n");
    std::filesystem::create_directories(dir / "empty");
    // PATH points only at an empty folder, so the bare name is not found.
    ScopedEnv path("PATH", (dir / "empty").c_str());
    // A name not in PATH, a missing file, a file without execute permission and a folder all give
    // the same message, naming only the path.
    for (std::string cli : { std::string("codex"), (dir / "missing" / "codex").string(),
             (dir / "not-executable").string(), dir.path().string() }) {
        SCOPED_TRACE(cli);
        EXPECT_EQ(probe_codex_cli(cli), (CodexProbe { false, std::nullopt, "Codex CLI unavailable at " + cli + "." }));
    }
}

TEST(CodexProbe, ACliThatNeverExitsIsCutByTheLimitKilledAndReaped)
{
    struct Case {
        std::string name;
        std::string body;
        std::string detail;
    };
    const std::vector<Case> cases = {
        { "silent", "exec sleep 600\n", silent_failure },
        // Even a version printed before hanging does not make the CLI ready: it never finished.
        { "prints, then hangs", "printf 'codex 9.9\\n'\nexec sleep 600\n", "Codex CLI is not ready: codex 9.9" },
    };
    // Checked before the loop, so any child found later must come from the probe.
    ASSERT_TRUE(no_children_left());
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        write_script(dir / "codex", row.body);
        // Generous enough for a shell to start and print on a loaded machine; the limit only
        // matters to a CLI that hangs.
        CodexProbe probe = probe_codex_cli((dir / "codex").string(), 5s);
        // Output printed before the hang is quoted in the detail, but no version is set.
        EXPECT_EQ(probe, (CodexProbe { false, std::nullopt, row.detail }));
        EXPECT_TRUE(no_children_left());
    }
}

} // namespace
} // namespace quorvin
