/*
 * Tests restart_desktop_runtime, which stops any runtime that is running, launches a new one,
 * records its child and URL and then points the main window at that URL. The installed fake
 * runtime writes a record that world.record() reads back with its pid and environment. A failed
 * launch records nothing and leaves the earlier error. A failed navigation keeps the new runtime
 * but makes the call fail. The second test shows that a save changes the environment only of a
 * runtime launched after it.
 */
#include "commands/commands.hpp"

#include "fake_window.hpp"
#include "runtime/runtime.hpp"
#include "world.hpp"

#include <gtest/gtest.h>

#include <csignal>

namespace quorvin {
namespace {

using testing::FakeWindows;
using testing::process_gone;
using testing::RuntimeWorld;

const std::string settings_file = R"({"provider": "codex", "codexCliPath": "/nonexistent/codex"})";
// Replaces each match from left to right, going on after the inserted text, so a replacement that
// contains the pattern is not replaced again.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// The status detail when the configured Codex CLI is missing.
const std::string provider_detail = "Codex CLI unavailable at /nonexistent/codex.";

TEST(RestartDesktopRuntime, StopsTheRuntimeAndLaunchesItAgainWithOneOfThreeOutcomes)
{
    struct Case {
        std::string name;
        bool running_before;
        bool node_removed;
        std::optional<std::string> refusal; // the main window's navigation error
        std::optional<std::string> error;   // NODE stands for the node binary's path
    };
    // Rows: a first launch; a restart of a running runtime; a restart whose launch fails; and a
    // restart whose launch works but whose navigation is refused.
    const std::vector<Case> cases = {
        { "nothing running", false, false, std::nullopt, std::nullopt },
        { "a runtime running", true, false, std::nullopt, std::nullopt },
        { "the launch fails", true, true, std::nullopt, "Desktop runtime node binary missing at NODE" },
        { "the navigation fails", true, false, "the web view is gone", "the web view is gone" },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        RuntimeWorld world;
        world.install_runtime("record RECORD\nlisten\n");
        world.write_settings(settings_file);
        auto& inner = world.state().inner;
        pid_t old_pid = 0;
        if (row.running_before) {
            // A runtime must already run, so that the restart has one to kill.
            ASSERT_TRUE(start_runtime(world.app(), world.state()));
            old_pid = inner.child->pid();
        }
        // This stands for an earlier failure, so each row can check whether the restart clears it.
        store_runtime_error(world.state(), "an earlier start-up failure");
        if (row.node_removed)
            std::filesystem::remove(world.node_path());
        FakeWindows windows;
        // A refusal makes the main window fail every navigation with that text.
        auto& main = windows.add("main", row.refusal);
        world.app().attach_windows(&windows);

        auto status = restart_desktop_runtime(world.app(), world.state());

        if (old_pid) {
            EXPECT_TRUE(process_gone(old_pid)) << "the old runtime is killed and reaped";
        }
        if (row.error) {
            ASSERT_FALSE(status);
            EXPECT_EQ(status.error(), replaced(*row.error, "NODE", world.node_path().string()));
        } else {
            ASSERT_TRUE(status) << status.error();
        }

        // A failed launch leaves no child, no URL and the old error, and the window is not
        // navigated; a later status reports the runtime as not ready.
        if (row.node_removed) {
            EXPECT_FALSE(inner.child);
            EXPECT_FALSE(inner.runtime_url);
            EXPECT_EQ(inner.last_error, "an earlier start-up failure") << "a failed restart stores nothing";
            EXPECT_TRUE(main.navigations.empty());
            auto later = desktop_agent_status(world.app(), world.state());
            ASSERT_TRUE(later) << later.error();
            EXPECT_FALSE(later->runtime_ready);
            EXPECT_EQ(later->runtime_url, std::nullopt);
            continue;
        }

        // Launched: the new runtime is recorded and the earlier failure is gone, even when the
        // window then could not show it.
        ASSERT_TRUE(inner.child);
        ASSERT_TRUE(inner.runtime_url);
        // The new child differs from the one killed, and its pid matches the record the new
        // runtime wrote.
        EXPECT_NE(inner.child->pid(), old_pid);
        EXPECT_EQ(inner.child->pid(), world.record().pid);
        EXPECT_EQ(::kill(inner.child->pid(), 0), 0) << "the new runtime runs";
        EXPECT_FALSE(inner.last_error);
        // A refused navigation still leaves the new runtime recorded and running, but the call
        // returns the window's error.
        if (row.refusal) {
            EXPECT_TRUE(main.navigations.empty());
        } else {
            EXPECT_EQ(main.navigations, std::vector<std::string> { *inner.runtime_url });
            EXPECT_TRUE(status->runtime_ready);
            EXPECT_EQ(status->runtime_url, inner.runtime_url);
            EXPECT_EQ(status->detail, provider_detail);
        }
        // Each row stops its runtime so no child outlives its world.
        stop_runtime(world.state());
    }
}

TEST(RestartDesktopRuntime, SettingsSavedSinceTheLastLaunchTakeEffectOnlyWithTheRestart)
{
    RuntimeWorld world;
    world.install_runtime("record RECORD\nlisten\n");
    // The keychain's lookup answers with this key, so a launch with the openrouter provider can
    // find it.
    world.install_keychain({ 0, "sk-or-saved\n", "" });
    world.write_settings(settings_file);
    // The first launch reads the codex settings that are already on disk.
    ASSERT_TRUE(restart_desktop_runtime(world.app(), world.state()));
    pid_t first = world.record().pid;
    EXPECT_EQ(world.record().get("LLM_PROVIDER"), "codex");

    // Provider in mixed case, a new model, a new data root and a padded key; none of these may
    // reach the runtime that is already running.
    auto saved = save_desktop_agent_settings(world.app(), world.state(),
        { "OpenRouter", "vendor/model-x", std::nullopt, (world.home() / "data two").string(), " sk-or-saved " });
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(world.record().pid, first);
    EXPECT_EQ(world.state().inner.child->pid(), first) << "a save leaves the running runtime alone";

    auto status = restart_desktop_runtime(world.app(), world.state());
    ASSERT_TRUE(status) << status.error();
    auto record = world.record();
    // The restart replaced the runtime, and the old process is gone.
    EXPECT_NE(record.pid, first);
    EXPECT_TRUE(process_gone(first));
    EXPECT_EQ(record.get("LLM_PROVIDER"), "openrouter");
    EXPECT_EQ(record.get("OPENROUTER_DEFAULT_MODEL"), "vendor/model-x");
    // The key comes from the keychain lookup, with its newline trimmed.
    EXPECT_EQ(record.get("OPENROUTER_API_KEY"), "sk-or-saved");
    EXPECT_EQ(record.get("QUORVIN_DESKTOP_DATA_ROOT"), (world.home() / "data two").string());
    // With the openrouter provider, the codex model variable is not set at all.
    EXPECT_EQ(record.get("CODEX_MODEL"), std::nullopt);
    EXPECT_EQ(status->provider, "openrouter");
    EXPECT_TRUE(status->ready);
    EXPECT_TRUE(status->runtime_ready);
    stop_runtime(world.state());
}

} // namespace
} // namespace quorvin
