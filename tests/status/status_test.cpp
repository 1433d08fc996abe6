/*
 * Tests desktop_agent_status inside a RuntimeWorld. Each table row writes a settings file,
 * installs a fake keychain tool and a fake codex CLI, and fills the runtime record, then compares
 * the whole status through its JSON form. Further checks cover how often each tool runs, that a
 * status request creates no data folder, that the runtime's process is never inspected, that only
 * a missing home folder fails, and that non-UTF-8 paths come back with replacement characters.
 */
#include "status/status.hpp"

#include "fake_tool.hpp"
#include "process/process.hpp"
#include "runtime/runtime.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"
#include "world.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <thread>

namespace quorvin {
namespace {

using testing::FakeTool;
using testing::FakeToolAnswer;
using testing::RuntimeWorld;
using testing::ScopedEnv;
using testing::TempDir;

// Rows pass this as the keychain's exit status to mean no stored key; an exit of 0 makes
// openrouterKeyConfigured true.
constexpr int no_item = 44; // what the keychain tool answers when it finds nothing
const std::string url = "http://127.0.0.1:41234/?desktop=1";
// Stored through store_runtime_error; whenever it is present it becomes the reported detail.
const std::string startup_error = "Desktop runtime did not open http://127.0.0.1:41234 within 25s.";

enum class Record { idle, url, error, url_and_error };

// The URL goes straight into state.inner.runtime_url and the error through store_runtime_error;
// url_and_error does both, URL first.
void set_record(DesktopRuntimeState& state, Record record)
{
    if (record == Record::url || record == Record::url_and_error)
        state.inner.runtime_url = url;
    if (record == Record::error || record == Record::url_and_error)
        store_runtime_error(state, startup_error);
}

// Replaces every occurrence of from; the search resumes after the inserted text, so a replacement
// that itself contains from, such as a path with CLI in it, is not scanned again.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

TEST(DesktopAgentStatus, TellsWhetherTheProviderAndTheRuntimeAreUsable)
{
    struct Case {
        std::string name;
        std::optional<std::string> settings; // "CLI" stands for the fake Codex CLI's path
        int keychain_exit;
        FakeToolAnswer cli;
        Record record;
        DesktopAgentStatus expected; // "DEFAULT" and "CLI" stand for the default data root and the CLI
    };
    const FakeToolAnswer cli_ok { 0, "codex-cli 1.0\n", "" };
    const std::string codex_file = R"({"provider": "codex", "codexCliPath": "CLI"})";
    const std::string unreadable = "Invalid desktop settings JSON: missing field `provider` at line 1 column 2";
    // The row with " OpenRouter " and " /srv/quorvin " shows provider and dataRoot trimmed and the
    // provider lower-cased. Settings of {} make the provider unsupported yet still report the
    // record and the key. A stored error replaces only the detail, leaving ready and version to
    // the CLI check.
    const std::vector<Case> cases = {
        { "no settings file: the defaults, and no codex on the path", std::nullopt, no_item, cli_ok, Record::idle,
            { "codex", "Codex CLI", "gpt-5.5", false, false, std::nullopt, "Codex CLI unavailable at codex.",
                std::nullopt, "DEFAULT", "", "codex", false } },
        { "unreadable settings while a runtime is recorded with an error", "{}", 0, cli_ok, Record::url_and_error,
            { "unsupported", "Unsupported", "", false, false, url, unreadable, std::nullopt, "DEFAULT", "", "codex",
                true } },
        { "unreadable settings with a runtime running", "{}", no_item, cli_ok, Record::url,
            { "unsupported", "Unsupported", "", false, false, url, unreadable, std::nullopt, "DEFAULT", "", "codex",
                false } },
        { "provider not accepted", R"({"provider": "azure", "codexCliPath": "CLI"})", no_item, cli_ok, Record::idle,
            { "unsupported", "Unsupported", "", false, false, std::nullopt, "unsupported desktop provider: azure",
                std::nullopt, "DEFAULT", "", "codex", false } },
        { "openrouter with a key stored", R"({"provider": " OpenRouter ", "dataRoot": " /srv/quorvin "})", 0, cli_ok,
            Record::idle,
            { "openrouter", "OpenRouter", "inclusionai/ring-2.6-1t:free", true, false, std::nullopt,
                "OpenRouter key is stored in macOS Keychain.", std::nullopt, "/srv/quorvin", "", "codex", true } },
        { "openrouter without a key, the CLI not consulted", R"({"provider": "openrouter", "model": "m/x"})", no_item,
            { 1, "", "" }, Record::idle,
            { "openrouter", "OpenRouter", "m/x", false, false, std::nullopt, "OpenRouter key is not configured.",
                std::nullopt, "DEFAULT", "", "codex", false } },
        { "codex with an OpenRouter key stored", codex_file, 0, cli_ok, Record::idle,
            { "codex", "Codex CLI", "gpt-5.5", true, false, std::nullopt, "Codex CLI ready (codex-cli 1.0).",
                "codex-cli 1.0", "DEFAULT", "", "CLI", true } },
        { "codex whose CLI is not signed in", codex_file, no_item, { 1, "", "" }, Record::idle,
            { "codex", "Codex CLI", "gpt-5.5", false, false, std::nullopt,
                "Codex CLI is not signed in or did not answer --version.", std::nullopt, "DEFAULT", "", "CLI",
                false } },
        { "a stored start-up error replaces the detail only", codex_file, no_item, cli_ok, Record::error,
            { "codex", "Codex CLI", "gpt-5.5", true, false, std::nullopt, startup_error, "codex-cli 1.0", "DEFAULT",
                "", "CLI", false } },
        { "a recorded runtime", codex_file, no_item, cli_ok, Record::url,
            { "codex", "Codex CLI", "gpt-5.5", true, true, url, "Codex CLI ready (codex-cli 1.0).", "codex-cli 1.0",
                "DEFAULT", "", "CLI", false } },
        { "a recorded runtime with a navigation error", codex_file, 0, { 1, "", "expired" }, Record::url_and_error,
            { "codex", "Codex CLI", "gpt-5.5", false, false, url, startup_error, std::nullopt, "DEFAULT", "", "CLI",
                true } },
    };
    // A search path with no codex on it, whatever this machine has installed, but with what the
    // fake tools themselves run.
    TempDir bin;
    std::filesystem::create_symlink("/bin/cat", bin / "cat");
    // With only cat on PATH, the bare name codex in the first row resolves to nothing, which gives
    // the unavailable detail and no CLI run.
    ScopedEnv path("PATH", bin.path().c_str());
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        RuntimeWorld world;
        FakeTool& keychain = world.install_keychain({ row.keychain_exit, "", "" });
        FakeTool cli(world.home(), "fake-codex", row.cli);
        if (row.settings)
            world.write_settings(replaced(*row.settings, "CLI", cli.path().string()));
        set_record(world.state(), row.record);

        auto status = desktop_agent_status(world.app(), world.state());
        ASSERT_TRUE(status) << status.error();
        DesktopAgentStatus expected = row.expected;
        // DEFAULT becomes the data subfolder of the app data folder, the data root reported when
        // the settings name none.
        expected.data_root = replaced(expected.data_root, "DEFAULT", (world.app_data_dir() / "data").string());
        expected.codex_cli_path = replaced(expected.codex_cli_path, "CLI", cli.path().string());
        // Set for every row, so the empty settings paths in the table are never compared.
        expected.settings_path = (world.app_data_dir() / "desktop-settings.json").string();
        EXPECT_EQ(to_json(*status), to_json(expected));
        EXPECT_EQ(keychain.runs(), 1) << "the key is looked for once, whatever the provider";
        EXPECT_EQ(keychain.arguments(), (std::vector<std::string> { "find-generic-password", "-a", "default", "-s",
                                            "app.quorvin.desktop.openrouter" }));
        // The CLI runs only for the codex provider with a path other than the bare name: once in
        // the codex_file rows, never for openrouter, unsupported or the no-settings row.
        EXPECT_EQ(cli.runs(), expected.provider == "codex" && expected.codex_cli_path != "codex" ? 1 : 0);
        EXPECT_FALSE(std::filesystem::exists(world.app_data_dir() / "data")) << "a status request creates nothing";
    }
}

// Waits until the child has ended, without reaping it: it stays a zombie of ours.
bool ended_unreaped(const Child& child)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        siginfo_t info {};
        // WNOWAIT leaves the child waitable, so it stays a zombie still owned by Child; with
        // WNOHANG, waitid returns 0 at once when nothing has ended and si_pid keeps its zeroed 0,
        // hence the pid check.
        if (::waitid(P_PID, id_t(child.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child.pid())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A child that has already exited still counts as a ready runtime unless an error is stored, and a
// URL is reported only when one is recorded.
TEST(DesktopAgentStatus, OnlyTheRecordIsConsultedNotTheRuntimeProcess)
{
    struct Case {
        std::string name;
        bool with_url;
        bool with_error;
        bool runtime_ready;
    };
    const std::vector<Case> cases = {
        { "a child that has died since, with its URL", true, false, true },
        { "a child alone", false, false, true },
        { "a child with a stored error", true, true, false },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        RuntimeWorld world;
        world.write_settings(R"({"provider": "openrouter"})");
        // A child that exits at once; as an unreaped zombie its pid cannot be reused, so the
        // record holds a process that is surely dead.
        auto child = spawn("/bin/true", {}, {});
        ASSERT_TRUE(child) << child.error();
        ASSERT_TRUE(ended_unreaped(*child));
        world.state().inner.child = std::move(*child);
        if (row.with_url)
            world.state().inner.runtime_url = url;
        if (row.with_error)
            store_runtime_error(world.state(), startup_error);

        auto status = desktop_agent_status(world.app(), world.state());
        ASSERT_TRUE(status) << status.error();
        EXPECT_EQ(status->runtime_ready, row.runtime_ready);
        EXPECT_EQ(status->runtime_url, row.with_url ? std::optional(url) : std::nullopt);
        // Without a stored error the detail is the missing-key text that an openrouter setting
        // with no key found gives.
        EXPECT_EQ(status->detail, row.with_error ? startup_error : "OpenRouter key is not configured.");
    }
}

// A home-less App makes the request fail with unknown path, even though a runtime error is
// recorded that would otherwise become the detail.
TEST(DesktopAgentStatus, OnlyAMissingHomeFolderFailsTheRequest)
{
    TempDir resources;
    webshell::App app("app.quorvin.desktop", webshell::Directories { std::nullopt, resources.path() });
    DesktopRuntimeState state;
    store_runtime_error(state, startup_error);
    auto status = desktop_agent_status(app, state);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), "unknown path");
}

// The home folder's name holds a byte that is not UTF-8; both the settings path and the data root
// come back with the replacement character in its place.
TEST(DesktopAgentStatus, PathsThatAreNotUtf8AreReportedWithReplacementCharacters)
{
    TempDir root;
    auto home = root / "h\xFFme";
    std::filesystem::create_directories(home);
    webshell::App app("app.quorvin.desktop", webshell::Directories { home, root / "resources" });
    DesktopRuntimeState state;
    std::string folder = (root / "h\xEF\xBF\xBDme/Library/Application Support/app.quorvin.desktop").string();
    // First with no settings file, then with an unreadable one: the paths are reported the same
    // either way.
    for (const char* settings : { "", "{" }) {
        SCOPED_TRACE(settings);
        if (*settings) {
            std::filesystem::create_directories(home / "Library/Application Support/app.quorvin.desktop");
            testing::write_file(home / "Library/Application Support/app.quorvin.desktop/desktop-settings.json", settings);
        }
        auto status = desktop_agent_status(app, state);
        ASSERT_TRUE(status) << status.error();
        EXPECT_EQ(status->settings_path, folder + "/desktop-settings.json");
        EXPECT_EQ(status->data_root, folder + "/data");
    }
}

} // namespace
} // namespace quorvin
