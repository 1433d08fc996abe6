/*
 * Tests the runtime launch: the settings are read, the data root is created, the node binary and
 * the server script are checked, the provider key is read through the keychain tool, and the child
 * is started. The fake runtime writes a record of its arguments, folder, streams and environment,
 * which RuntimeWorld reads back. The failure test fixes the order of these steps and requires that
 * a failure leaves the shared state as it was. launch_runtime takes settings directly, and
 * start_runtime reads them from the settings file.
 */
#include "runtime/runtime.hpp"
#include "scoped_env.hpp"
#include "settings/settings.hpp"
#include "world.hpp"

#include <cstring>
#include <gtest/gtest.h>

using namespace quorvin;
using namespace quorvin::testing;
using namespace std::chrono_literals;

namespace {

// A generous readiness deadline so that a slow machine does not turn a good launch into a failure.
const ReadinessWait quick { .deadline = 20s };

// The order in which the launch is expected to place the contract variables. The first test
// compares the child's environment with it.
const std::vector<std::string> contract_order = { "PORT", "HOSTNAME", "NODE_ENV",
    "QUORVIN_DEPLOYMENT_PROFILE", "QUORVIN_DESKTOP_DATA_ROOT", "LLM_PROVIDER", "NO_COLOR", "CODEX_CLI_PATH",
    "CODEX_MODEL", "OPENROUTER_DEFAULT_MODEL", "OPENROUTER_API_KEY" };

// None of the contract's variables comes from this process, so each one the child sees was set
// by the launch, at the place the launch put it.
struct CleanContractEnvironment {
    // Each guard unsets one contract variable for as long as this struct lives.
    std::vector<std::unique_ptr<ScopedEnv>> unset;
    CleanContractEnvironment()
    {
        for (const auto& name : contract_order)
            unset.push_back(std::make_unique<ScopedEnv>(name.c_str(), nullptr));
    }
};

// Takes the part before '=' of each entry and keeps only contract names, in the order the child
// received them. For example, "PORT=4000" gives "PORT".
std::vector<std::string> contract_names_in_order(const RuntimeRecord& record)
{
    std::vector<std::string> names;
    for (const auto& entry : record.env) {
        std::string name = entry.substr(0, entry.find('='));
        if (std::find(contract_order.begin(), contract_order.end(), name) != contract_order.end())
            names.push_back(name);
    }
    return names;
}

} // namespace

TEST(RuntimeLaunch, TheRuntimeGetsItsCommandLineFolderStreamsAndEnvironment)
{
    const std::string stored_key_tool = "sk-or-stored-key\n";
    struct Case {
        const char* name;
        std::string settings; // "DATA" stands for a data root inside the home folder
        std::optional<FakeToolAnswer> keychain;
        const char* inherited_key; // OPENROUTER_API_KEY of the shell itself
        std::map<std::string, std::optional<std::string>> expected;
        // How many times the keychain tool ran. It is 0 for the codex provider even when an answer
        // is installed.
        int keychain_runs;
    };
    std::vector<Case> cases = {
        { "codex",
            R"({"provider":"codex","model":"gpt-test","codexCliPath":"/opt/codex/bin/codex","dataRoot":"DATA"})",
            FakeToolAnswer { 0, "sk-never-read\n", "" }, nullptr,
            { { "LLM_PROVIDER", "codex" }, { "CODEX_CLI_PATH", "/opt/codex/bin/codex" }, { "CODEX_MODEL", "gpt-test" },
                { "OPENROUTER_DEFAULT_MODEL", std::nullopt }, { "OPENROUTER_API_KEY", std::nullopt } },
            0 },
        { "codex keeps an inherited key untouched", R"({"provider":"codex","dataRoot":"DATA"})", std::nullopt,
            "sk-inherited",
            { { "CODEX_CLI_PATH", "codex" }, { "CODEX_MODEL", "gpt-5.5" }, { "OPENROUTER_DEFAULT_MODEL", std::nullopt },
                { "OPENROUTER_API_KEY", "sk-inherited" } },
            0 },
        { "openrouter with a stored key", R"({"provider":"openrouter","dataRoot":"DATA"})",
            FakeToolAnswer { 0, stored_key_tool, "" }, nullptr,
            { { "LLM_PROVIDER", "openrouter" }, { "OPENROUTER_DEFAULT_MODEL", "inclusionai/ring-2.6-1t:free" },
                { "OPENROUTER_API_KEY", "sk-or-stored-key" }, { "CODEX_CLI_PATH", std::nullopt },
                { "CODEX_MODEL", std::nullopt } },
            1 },
        { "openrouter without a stored key", R"({"provider":"openrouter","model":"m/x","dataRoot":"DATA"})",
            FakeToolAnswer { 44, "", "The specified item could not be found in the keychain.\n" }, nullptr,
            { { "OPENROUTER_DEFAULT_MODEL", "m/x" }, { "OPENROUTER_API_KEY", std::nullopt } }, 1 },
        { "openrouter without a stored key passes an inherited one through",
            R"({"provider":"openrouter","dataRoot":"DATA"})", FakeToolAnswer { 44, "", "" }, "sk-inherited",
            { { "OPENROUTER_API_KEY", "sk-inherited" } }, 1 },
        { "a stored key is set over an inherited one", R"({"provider":"openrouter","dataRoot":"DATA"})",
            FakeToolAnswer { 0, stored_key_tool, "" }, "sk-inherited", { { "OPENROUTER_API_KEY", "sk-or-stored-key" } },
            1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CleanContractEnvironment clean;
        // Declared after the clean environment, so an inherited key is set on top of the unset
        // one. nullptr leaves the key unset.
        ScopedEnv inherited("OPENROUTER_API_KEY", c.inherited_key);
        RuntimeWorld world;
        world.install_runtime("record RECORD\nlisten\n");
        // The keychain tool exists only when the case gives it an answer.
        FakeTool* keychain = c.keychain ? &world.install_keychain(*c.keychain) : nullptr;
        auto data_root = world.home() / "agent data";
        std::string settings = c.settings;
        // Replaces the "DATA" placeholder, 4 characters long, with the real path inside the home
        // folder, which contains a space.
        settings.replace(settings.find("DATA"), 4, data_root.string());
        world.write_settings(settings);

        // The result is the address the runtime serves, or the launch error.
        auto url = start_runtime(world.app(), world.state(), quick);
        ASSERT_TRUE(url) << url.error();
        ASSERT_TRUE(world.recorded());
        auto record = world.record();
        // The node binary is started with the server script as its only argument.
        EXPECT_EQ(record.argv, (std::vector<std::string> { world.node_path().string(), world.server_path().string() }));
        EXPECT_EQ(record.cwd, world.server_path().parent_path().string());
        // The record holds one line per standard stream, naming where each pointed.
        EXPECT_EQ(record.stdio, "/dev/null\n/dev/null\n/dev/null\n") << "its output is discarded";
        auto port = record.get("PORT");
        ASSERT_TRUE(port);
        // The address is built from the port the child was given.
        EXPECT_EQ(*url, "http://127.0.0.1:" + *port + "/?desktop=1");
        EXPECT_EQ(record.get("HOSTNAME"), "127.0.0.1");
        EXPECT_EQ(record.get("NODE_ENV"), "production");
        EXPECT_EQ(record.get("QUORVIN_DEPLOYMENT_PROFILE"), "desktop-local");
        EXPECT_EQ(record.get("QUORVIN_DESKTOP_DATA_ROOT"), data_root.string());
        EXPECT_EQ(record.get("NO_COLOR"), "1");
        EXPECT_TRUE(record.get("HOME")) << "the shell's own environment is inherited whole";
        for (const auto& [name, value] : c.expected)
            EXPECT_EQ(record.get(name), value) << name;
        // With an inherited key, that variable keeps its place in the inherited environment, so
        // the order check only runs when the launch placed every contract variable itself.
        if (!c.inherited_key) {
            auto names = contract_names_in_order(record);
            auto expected_order = contract_order;
            // The expected order is contract_order without the variables the child did not get.
            std::erase_if(expected_order, [&](const std::string& n) { return !record.get(n); });
            EXPECT_EQ(names, expected_order);
        }
        EXPECT_EQ(keychain ? keychain->runs() : 0, c.keychain_runs);
        if (c.keychain_runs) {
            // The tool is asked for one stored password by a fixed list of arguments.
            EXPECT_EQ(keychain->arguments(), (std::vector<std::string> { "find-generic-password", "-a", "default",
                                                  "-s", "app.quorvin.desktop.openrouter", "-w" }));
        }
        stop_runtime(world.state());
    }
}

// Three launches: the first creates a nested data root, the second reuses the existing folder
// unchanged, and the third has no data root at all.
TEST(RuntimeLaunch, TheDataRootIsCreatedWithItsParentsOrPassedEmptyWhenThereIsNone)
{
    RuntimeWorld world;
    world.install_runtime("record RECORD\nlisten\n");
    auto deep = world.home() / "a" / "b" / "c";
    // Only the last folder, c, is named; a and b do not exist yet.
    world.write_settings(R"({"provider":"codex","dataRoot":")" + deep.string() + R"("})");
    auto url = start_runtime(world.app(), world.state(), quick);
    ASSERT_TRUE(url) << url.error();
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    stop_runtime(world.state());

    // Launched again on the folder that now exists: accepted as it is.
    write_file(deep / "kept", "x");
    // The file written into the folder beforehand shows that the second launch neither empties nor
    // recreates it.
    url = start_runtime(world.app(), world.state(), quick);
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(read_file(deep / "kept"), "x");
    stop_runtime(world.state());

    // Settings without a data root, as when no app data folder can be found.
    RuntimeWorld bare;
    bare.install_runtime("record RECORD\nlisten\n");
    // Built in code and passed to launch_runtime, so no settings file is read.
    DesktopAgentSettings settings { .provider = "codex", .model = "gpt-5.5", .codex_cli_path = "codex",
        .data_root = std::nullopt, .openrouter_api_key = std::nullopt };
    url = launch_runtime(bare.app(), bare.state(), settings, quick);
    ASSERT_TRUE(url) << url.error();
    // The variable is set to an empty string, not left out.
    EXPECT_EQ(bare.record().get("QUORVIN_DESKTOP_DATA_ROOT"), "");
    EXPECT_FALSE(std::filesystem::exists(bare.app_data_dir())) << "nothing is created";
    stop_runtime(bare.state());
}

// Each case sets up the world so that one step fails, and checks the step's message and how far
// the launch got. A recorded earlier failure shows that a new failure is returned, not stored.
TEST(RuntimeLaunch, EachFailureIsReportedAtItsStepAndNothingLaterHappens)
{
    struct Case {
        const char* name;
        std::function<void(RuntimeWorld&)> arrange;
        // When false, the world is built without a resource folder.
        bool resource_dir = true;
        std::function<std::string(RuntimeWorld&)> message;
        // Whether home/data exists afterwards, which tells whether the data root step had run.
        bool data_root_created;
        // Whether the keychain tool left its run count behind, which tells whether the launch got
        // as far as reading the key.
        bool keychain_read = false;
    };
    // Valid settings and a keychain answer, but no runtime, so used alone it stops at the node
    // binary check.
    auto openrouter = [](RuntimeWorld& w) {
        w.write_settings(R"({"provider":"openrouter","dataRoot":")" + (w.home() / "data").string() + R"("})");
        w.install_keychain({ 0, "sk-key\n", "" });
    };
    std::vector<Case> cases = {
        { "the settings do not read",
            [](RuntimeWorld& w) {
                // An unknown provider fails while the settings are read, before any folder exists.
                w.write_settings(R"({"provider":"azure","dataRoot":")" + (w.home() / "data").string() + R"("})");
            },
            true, [](RuntimeWorld&) { return std::string("unsupported desktop provider: azure"); }, false },
        { "the data root cannot be created",
            [](RuntimeWorld& w) {
                // A plain file where a folder is needed makes creating the data root fail with
                // ENOTDIR.
                write_file(w.home() / "file", "");
                w.write_settings(R"({"provider":"codex","dataRoot":")" + (w.home() / "file" / "data").string() + R"("})");
                w.install_runtime("record RECORD\nlisten\n");
            },
            true, [](RuntimeWorld&) { return std::string(std::strerror(ENOTDIR)); }, false },
        { "no resource folder", openrouter, false, [](RuntimeWorld&) { return std::string("unknown path"); }, true },
        { "the node binary is missing (the script is not looked at)", openrouter, true,
            [](RuntimeWorld& w) { return "Desktop runtime node binary missing at " + w.node_path().string(); }, true },
        { "the server script is missing",
            [&](RuntimeWorld& w) {
                openrouter(w);
                // Node is present and the server script is not, so the script check is the one
                // that fails.
                w.install_node_only();
            },
            true, [](RuntimeWorld& w) { return "Desktop runtime server missing at " + w.server_path().string(); }, true },
        { "the keychain tool cannot be started",
            [](RuntimeWorld& w) {
                // The runtime is installed but no keychain tool is, so running the tool fails with
                // ENOENT.
                w.write_settings(R"({"provider":"openrouter","dataRoot":")" + (w.home() / "data").string() + R"("})");
                w.install_runtime("record RECORD\nlisten\n");
            },
            true, [](RuntimeWorld&) { return std::string(std::strerror(ENOENT)); }, true },
        { "the node binary cannot be executed",
            [&](RuntimeWorld& w) {
                openrouter(w);
                // A plain file at the node path passes the existence check, but exec fails with
                // EACCES, after the key was read.
                write_file(w.node_path(), "not a program");
                write_file(w.server_path(), "record RECORD\nlisten\n");
            },
            true, [](RuntimeWorld&) { return std::string(std::strerror(EACCES)); }, true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The resource folder is left out only where the case asks.
        RuntimeWorld world(c.resource_dir);
        c.arrange(world);
        store_runtime_error(world.state(), "an earlier failure");
        auto url = start_runtime(world.app(), world.state(), quick);
        ASSERT_FALSE(url);
        EXPECT_EQ(url.error(), c.message(world));
        // All cases use home/data as the data root, so its presence shows whether that step had
        // run.
        EXPECT_EQ(std::filesystem::is_directory(world.home() / "data"), c.data_root_created);
        EXPECT_FALSE(world.recorded()) << "no runtime was started";
        // The fake keychain tool writes this file when it runs, so its presence shows that the
        // tool was started.
        auto keychain = world.resources() / "tools" / "security.records" / "count";
        EXPECT_EQ(std::filesystem::exists(keychain), c.keychain_read) << "the keychain is read after the file checks";
        EXPECT_FALSE(world.state().inner.child);
        EXPECT_FALSE(world.state().inner.runtime_url);
        // The failure is returned to the caller, and the earlier error stays as it was.
        EXPECT_EQ(world.state().inner.last_error, "an earlier failure");
    }
}
