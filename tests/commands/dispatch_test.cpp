/*
 * Tests dispatch_command, which takes the page's command name and JSON arguments and returns no
 * reply for a name it does not know, or a reply holding either JSON or an error text. The shown
 * tests use five names: get_desktop_agent_status, save_desktop_agent_settings,
 * restart_desktop_runtime, select_data_root and open_data_root. Each case builds a fresh Bench, so
 * the home folder, resource tools, keychain log and state never carry over between cases. Replies
 * are compared with a status computed directly, outside dispatch, so a test checks the wiring
 * rather than the status logic itself.
 */
#include "commands/dispatch.hpp"

#include "fake_tool.hpp"
#include "fake_window.hpp"
#include "keychain_log.hpp"
#include "runtime/runtime.hpp"
#include "scoped_env.hpp"
#include "settings/settings_json.hpp"
#include "status/status.hpp"
#include "temp_dir.hpp"
#include "world.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace quorvin {
namespace {

using nlohmann::json;
using testing::FakeTool;
using testing::FakeToolAnswer;
using testing::FakeWindow;
using testing::KeychainLog;
using testing::RuntimeWorld;
using testing::ScopedEnv;
using testing::TempDir;

namespace fs = std::filesystem;

// The save command's name, used by several tests as both the command and the subject of the error
// prefix.
const std::string save = "save_desktop_agent_settings";
// A CLI path that cannot exist, so the status report's look for the Codex CLI fails at once.
const std::string no_cli = "/nonexistent/codex";

// The world of one command call: a home, a resource folder with a keychain tool that keeps
// every run, and the page's window.
struct Bench {
    // Owns the temporary home and resource folders plus the runtime state that every call is
    // given.
    RuntimeWorld world;
    // Default Answers: a lookup exits 44 and a store exits 0 with no error text, so stores succeed
    // and the report finds no key.
    KeychainLog keychain { world.resources() / "tools" / "security", {} };
    // The window is passed inside every invocation as the page that sent the command.
    FakeWindow page { "main" };

    // The outer optional is empty only when the name is not a command; otherwise the Reply holds
    // the command's JSON or its error text.
    std::optional<webshell::Reply> call(const std::string& command, json args = json::object())
    {
        return dispatch_command(world.app(), webshell::Invocation { command, std::move(args), page });
    }
    // A failed status adds a non-fatal expectation and returns an empty object, so a comparison
    // with it fails instead of the test crashing.
    nlohmann::ordered_json status_now()
    {
        auto status = desktop_agent_status(world.app(), world.state());
        EXPECT_TRUE(status) << status.error();
        return status ? to_json(*status) : nlohmann::ordered_json();
    }
    // True only if the app data folder was never created and the keychain tool never ran; refused
    // calls must leave both untouched.
    bool untouched() { return !fs::exists(world.app_data_dir()) && keychain.runs().empty(); }
};

TEST(DispatchCommand, OnlyTheFiveNamesExactlyAsTheyAreSpelledAreCommands)
{
    // Near misses: a changed case, a space before or after, a trailing NUL (24 letters plus one
    // byte, 25 in all), hyphens, a missing letter, a trailing newline, the empty name and an
    // unrelated word.
    const std::vector<std::string> strangers = {
        "Get_desktop_agent_status",
        "GET_DESKTOP_AGENT_STATUS",
        "get_desktop_agent_status ",
        " get_desktop_agent_status",
        std::string("get_desktop_agent_status\0", 25),
        "get-desktop-agent-status",
        "save_desktop_agent_setting",
        "open_data_root\n",
        "",
        "run",
    };
    for (const auto& name : strangers) {
        SCOPED_TRACE(name);
        Bench bench;
        // The arguments hold a valid settings object, so any of these names that slipped through
        // as a save would write the file and fail the untouched check.
        EXPECT_FALSE(bench.call(name, { { "settings", { { "provider", "codex" } } } }).has_value());
        EXPECT_TRUE(bench.untouched());
    }
}

TEST(DispatchCommand, TheStatusAnswersTheStatusObjectWhateverTheArguments)
{
    // One empty argument object and one with a wrong-typed settings value and an extra key; the
    // status reply must be the same for both.
    for (const json& args : { json::object(), json { { "settings", 5 }, { "extra", json::array({ 1, 2 }) } } }) {
        SCOPED_TRACE(args.dump());
        Bench bench;
        bench.world.write_settings(R"({"provider": "codex", "codexCliPath": "/nonexistent/codex"})");
        // A stored runtime error must come back as the detail, which shows the reply reads the
        // live state.
        store_runtime_error(bench.world.state(), "the runtime did not start");
        auto reply = bench.call("get_desktop_agent_status", args);
        ASSERT_TRUE(reply);
        ASSERT_TRUE(*reply) << reply->error();
        // Two dereferences: the optional reply, then the Reply's JSON value.
        EXPECT_EQ(**reply, bench.status_now());
        EXPECT_EQ((**reply)["detail"], "the runtime did not start");
        // Exactly twelve keys, the ones listed below in order.
        EXPECT_EQ((**reply).size(), 12u);
        // The page gets the keys in the record's own order.
        std::vector<std::string> keys;
        for (const auto& item : (**reply).items())
            keys.push_back(item.key());
        EXPECT_EQ(keys, (std::vector<std::string> { "provider", "label", "model", "ready", "runtimeReady", "runtimeUrl",
                            "detail", "version", "dataRoot", "settingsPath", "codexCliPath", "openrouterKeyConfigured" }));
    }
}

TEST(DispatchCommand, AMalformedSettingsArgumentIsRefusedBeforeTheSaveRuns)
{
    // Every refusal in this test starts with this text; the part after it varies by case.
    const std::string prefix = "invalid args `settings` for command `save_desktop_agent_settings`: ";
    struct Case {
        std::string name;
        json args;
        std::string reason; // after the prefix; empty: the reader's own message for the value
    };
    // A missing key, and a key differing only in case, both give the "missing required key" text;
    // every other case gets its text from the settings reader. Arrays of three and six values are
    // refused, while four or five are accepted in the next test.
    const std::vector<Case> cases = {
        { "no settings", json::object(), "command save_desktop_agent_settings missing required key settings" },
        { "a key that differs in case", { { "Settings", { { "provider", "codex" } } } },
            "command save_desktop_agent_settings missing required key settings" },
        { "null", { { "settings", nullptr } }, "" },
        { "a string", { { "settings", "codex" } }, "" },
        { "a number", { { "settings", 5 } }, "" },
        { "a boolean", { { "settings", true } }, "" },
        { "an object without provider", { { "settings", { { "model", "m" } } } }, "" },
        { "a provider that is not a string", { { "settings", { { "provider", 3 } } } }, "" },
        { "a model that is not a string", { { "settings", { { "provider", "codex" }, { "model", 1 } } } }, "" },
        { "an array too short", { { "settings", json::array({ "openrouter", nullptr, nullptr }) } }, "" },
        { "an array too long", { { "settings", json::array({ "codex", nullptr, nullptr, nullptr, nullptr, nullptr }) } },
            "" },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Bench bench;
        std::string reason = row.reason;
        if (reason.empty()) {
            // Asking the reader itself keeps the expected text in step with its wording, and the
            // assertion proves the value really is refused.
            auto read = settings_from_json(row.args["settings"]);
            ASSERT_FALSE(read) << "the reader accepts this value";
            reason = read.error();
        }
        auto reply = bench.call(save, row.args);
        ASSERT_TRUE(reply);
        ASSERT_FALSE(*reply);
        // The reader's message is passed on after the prefix without change.
        EXPECT_EQ(reply->error(), prefix + reason);
        // The refusal happens before the save, so no folder is created and the keychain tool is
        // never run.
        EXPECT_TRUE(bench.untouched()) << "neither the file nor the keychain is touched";
    }
}

TEST(DispatchCommand, SettingsComeAsAnObjectOrAsThePositionalArrayAndExtraKeysAreIgnored)
{
    struct Case {
        std::string name;
        json args;
        std::string provider;
        std::string model;
        size_t stores;
    };
    // "OpenRouter" is stored lower case; with no model, codex gets "gpt-5.5". The positional array
    // goes provider, model, CLI path, data root, key, so only the five-value row has a key to
    // store. Keys with no meaning, like "colour" or "restart", are dropped.
    const std::vector<Case> cases = {
        { "an object, with another argument beside it",
            { { "settings", { { "provider", "OpenRouter" }, { "model", "m/x" } } }, { "restart", true } }, "openrouter",
            "m/x", 0 },
        { "an object with a key of no meaning",
            { { "settings", { { "provider", "codex" }, { "codexCliPath", no_cli }, { "colour", json::array({ 1 }) } } } },
            "codex", "gpt-5.5", 0 },
        { "four values in field order", { { "settings", json::array({ "openrouter", nullptr, nullptr, nullptr }) } },
            "openrouter", "inclusionai/ring-2.6-1t:free", 0 },
        { "five values, the key last", { { "settings", json::array({ "codex", "gpt-y", no_cli, nullptr, " sk-k " }) } },
            "codex", "gpt-y", 1 },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Bench bench;
        auto reply = bench.call(save, row.args);
        ASSERT_TRUE(reply);
        ASSERT_TRUE(*reply) << reply->error();
        EXPECT_EQ(**reply, bench.status_now());
        EXPECT_EQ((**reply)["provider"], row.provider);
        // Reading the file back shows the normalised values are what reached the disk, not only
        // the reply.
        auto stored = read_settings(bench.world.app());
        ASSERT_TRUE(stored) << stored.error();
        EXPECT_EQ(stored->provider, row.provider);
        EXPECT_EQ(stored->model, row.model);
        // One store for the row with " sk-k "; no other row has a key.
        EXPECT_EQ(bench.keychain.stores().size(), row.stores);
    }
}

TEST(DispatchCommand, ACommandsFailureIsItsOwnMessageUnchanged)
{
    Bench bench;
    // The provider is trimmed and lower-cased before it is checked, as the message shows.
    auto refused = bench.call(save, { { "settings", { { "provider", " Azure " } } } });
    ASSERT_TRUE(refused);
    ASSERT_FALSE(*refused);
    EXPECT_EQ(refused->error(), "unsupported desktop provider: azure");
    EXPECT_TRUE(bench.untouched());

    // No runtime has been installed, so the launch finds no node binary; the unrelated settings
    // argument is ignored.
    auto restarted = bench.call("restart_desktop_runtime", { { "settings", 1 } });
    ASSERT_TRUE(restarted);
    ASSERT_FALSE(*restarted);
    EXPECT_EQ(restarted->error(), "Desktop runtime node binary missing at " + bench.world.node_path().string());
}

TEST(DispatchCommand, ARestartAnswersTheFreshStatus)
{
    Bench bench;
    // Installs a runtime that gets far enough to be recorded with a URL, as checked below.
    bench.world.install_runtime("listen\n");
    bench.world.write_settings(R"({"provider": "codex", "codexCliPath": "/nonexistent/codex"})");
    // The restart must replace this earlier error with a fresh status.
    store_runtime_error(bench.world.state(), "the runtime did not start");
    auto reply = bench.call("restart_desktop_runtime");
    ASSERT_TRUE(reply);
    ASSERT_TRUE(*reply) << reply->error();
    EXPECT_EQ(**reply, bench.status_now());
    EXPECT_EQ((**reply)["runtimeReady"], true);
    // The reply's URL is the one now held in the runtime state.
    EXPECT_EQ((**reply)["runtimeUrl"], *bench.world.state().inner.runtime_url);
    // Stops the child so it does not outlive the test.
    stop_runtime(bench.world.state());
}

TEST(DispatchCommand, ChoosingAFolderAnswersItsPathOrNull)
{
    struct Case {
        std::string name;
        FakeToolAnswer chooser;
        std::optional<std::string> error;
        std::string answer; // the JSON text
    };
    // Exit 0 with a path gives that path as a JSON string, trimmed of its newline but keeping its
    // trailing slash. Exit 1 with the cancel message gives null, as does output of only blanks.
    // Any other failure gives the trimmed error text as the reply's error.
    const std::vector<Case> cases = {
        { "a folder chosen", { 0, "/home/me/Quorvin data/\n", "" }, std::nullopt, "\"/home/me/Quorvin data/\"" },
        { "cancelled", { 1, "", "execution error: User canceled. (-128)\n" }, std::nullopt, "null" },
        { "nothing printed", { 0, " \n", "" }, std::nullopt, "null" },
        { "the chooser failed", { 1, "", " no display \n" }, "no display", "" },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Bench bench;
        // The fake chooser sits under the resource tools folder and answers with the row's exit
        // code, output and error text.
        FakeTool chooser(bench.world.resources() / "tools", "osascript", row.chooser);
        // A null settings argument is ignored by this command.
        auto reply = bench.call("select_data_root", { { "settings", nullptr } });
        ASSERT_TRUE(reply);
        // The chooser runs exactly once per call.
        EXPECT_EQ(chooser.runs(), 1);
        if (row.error) {
            ASSERT_FALSE(*reply);
            EXPECT_EQ(reply->error(), *row.error);
        } else {
            ASSERT_TRUE(*reply) << reply->error();
            EXPECT_EQ((*reply)->dump(), row.answer);
        }
        // Choosing a folder only answers with it; the settings file is not written.
        EXPECT_FALSE(fs::exists(bench.world.app_data_dir() / "desktop-settings.json"));
    }
}

TEST(DispatchCommand, OpeningTheDataRootAnswersTheFolderItOpened)
{
    // The opener is started and never waited for, so it tells when it is done with a file of
    // its own; shell built-ins only, so it needs nothing from the search path it is found on.
    TempDir bin;
    // Each argument is written followed by a NUL byte, so a path with spaces can be compared
    // exactly.
    testing::write_file(bin / "gio",
        "#!/bin/sh\n"
        "printf '%s\\0' \"$@\" > '" + (bin / "arguments").string() + "'\n"
        ": > '" + (bin / "done").string() + "'\n");
    fs::permissions(bin / "gio", fs::perms::owner_all);
    // With PATH set to the bin folder alone, the opener found is this fake; the variable is
    // restored when the test ends.
    ScopedEnv path("PATH", bin.path().c_str());
    Bench bench;
    // The folder does not exist yet; the command must create it before opening it.
    fs::path folder = bench.world.home() / "new" / "data root";
    bench.world.write_settings(R"({"provider": "codex", "dataRoot": ")" + folder.string() + "\"}");

    // The unrelated argument is ignored.
    auto reply = bench.call("open_data_root", { { "x", 1 } });
    ASSERT_TRUE(reply);
    ASSERT_TRUE(*reply) << reply->error();
    EXPECT_EQ(**reply, json(folder.string()));
    EXPECT_TRUE(fs::is_directory(folder));
    // Polls every 20 ms for up to 30 s, since the call returns without waiting for the opener.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(bin / "done") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The opener is called with "open" and then the folder, each followed by a NUL.
    EXPECT_EQ(testing::read_file(bin / "arguments"), std::string("open\0", 5) + folder.string() + '\0');

    testing::write_file(bench.world.home() / "afile", "");
    // The data root now names a regular file, so the folder cannot be created or opened.
    bench.world.write_settings(R"({"provider": "codex", "dataRoot": ")" + (bench.world.home() / "afile").string() + "\"}");
    auto refused = bench.call("open_data_root");
    ASSERT_TRUE(refused);
    ASSERT_FALSE(*refused);
    // The error is the system's text alone, without a prefix.
    EXPECT_EQ(refused->error(), "Not a directory");
}

} // namespace
} // namespace quorvin
