// The application in its own process, as the built-in page uses it: the real page, bridge,
// commands, keychain tool, folder chooser and agent runtime of a copied installation.
#include "config.hpp"
#include "harness.hpp"
#include "installation.hpp"
#include "lib.hpp"
#include "runtime/hooks.hpp"
#include "runtime/state.hpp"

#include <gtest/gtest.h>
#include <thread>

using namespace quorvin;
using namespace quorvin::testing;
namespace wt = webshell::testing;
using json = nlohmann::json;

namespace {

json call(webshell::Window& window, const std::string& command, const std::string& args = "{}")
{
    auto text = wt::run_script(window, invoke_script("'" + command + "'", args), 120s);
    EXPECT_TRUE(text) << (text ? "" : text.error());
    return text ? json::parse(*text) : json();
}

// Runs the application on the installation's resources and home; the scenario starts once the
// start-up hook has done its work and the built-in page has loaded.
void run_app(const Installation& installation, const std::function<void(webshell::App&, webshell::Window&)>& scenario)
{
    auto builder = app_builder();
    builder.directories({ installation.home(), installation.resources() });
    builder.setup([&](webshell::App& app) -> webshell::Result<void> {
        auto started = on_start(app);
        auto* window = app.get_window("main");
        EXPECT_TRUE(window);
        if (window) {
            EXPECT_TRUE(wt::wait_until([&] { return wt::loaded_uri(*window) == "quorvin://localhost/index.html"; }));
            scenario(app, *window);
        }
        if (auto* still = app.get_window("main"))
            wt::close(*still);
        return started;
    });
    auto config = app_config();
    ASSERT_TRUE(config) << config.error();
    auto ran = builder.run(std::move(*config));
    ASSERT_TRUE(ran) << ran.error();
}

} // namespace

TEST(Application, EveryCommandRoundTripsFromTheBuiltinPage)
{
    Installation installation(Runtime::missing);
    // The runtime inherits this process's environment, as it would the shell's.
    setenv("QUORVIN_PROBE_RECORD", installation.record_path().c_str(), 1);
    auto settings_file = installation.app_data() / "desktop-settings.json";
    run_app(installation, [&](webshell::App& app, webshell::Window& window) {
        // The failed start is what the status tells.
        auto status = call(window, "get_desktop_agent_status");
        EXPECT_EQ(status["ok"]["detail"], "Desktop runtime node binary missing at " + installation.node().string());
        EXPECT_EQ(status["ok"]["runtimeReady"], false);

        EXPECT_EQ(call(window, "Get_desktop_agent_status"),
            json({ { "error", "Command Get_desktop_agent_status not found" }, { "type", "string" } }));
        EXPECT_EQ(call(window, "save_desktop_agent_settings", "{}")["error"],
            "invalid args `settings` for command `save_desktop_agent_settings`: "
            "command save_desktop_agent_settings missing required key settings");

        // Saving stores the key in the keyring and the rest in the file, never the key.
        auto saved = call(window, "save_desktop_agent_settings",
            R"({ settings: { provider: " OpenRouter ", model: " vendor/model-1 ", openrouterApiKey: " sk-or-test " } })");
        ASSERT_TRUE(saved.contains("ok")) << saved.dump();
        EXPECT_EQ(saved["ok"]["provider"], "openrouter");
        EXPECT_EQ(saved["ok"]["model"], "vendor/model-1");
        EXPECT_EQ(saved["ok"]["ready"], true);
        EXPECT_EQ(saved["ok"]["openrouterKeyConfigured"], true);
        EXPECT_EQ(saved["ok"]["detail"], "Desktop runtime node binary missing at " + installation.node().string());
        auto data_root = (installation.app_data() / "data").string();
        EXPECT_EQ(read_file(settings_file),
            "{\n  \"provider\": \"openrouter\",\n  \"model\": \"vendor/model-1\",\n  \"codexCliPath\": \"codex\",\n"
            "  \"dataRoot\": \"" + data_root + "\"\n}\n");

        // The folder chooser is a window of its own; a person closes it without choosing.
        std::thread person([] {
            auto chooser = xprobe({ "wait", "Select Quorvin data root", "60" });
            if (chooser)
                xprobe({ "close", *chooser });
        });
        EXPECT_EQ(call(window, "select_data_root"), json({ { "ok", nullptr } }));
        person.join();

        EXPECT_EQ(call(window, "open_data_root"), json({ { "ok", data_root } }));

        // With a runtime in place, a restart launches it with the saved settings and the key.
        installation.install_runtime(Runtime::probe);
        auto restarted = call(window, "restart_desktop_runtime");
        auto start = installation.wait_for_record([](const json& e) { return e["event"] == "start"; });
        ASSERT_FALSE(start.is_null());
        EXPECT_EQ(start["env"]["LLM_PROVIDER"], "openrouter");
        EXPECT_EQ(start["env"]["OPENROUTER_DEFAULT_MODEL"], "vendor/model-1");
        EXPECT_EQ(start["env"]["OPENROUTER_API_KEY"], "sk-or-test");
        EXPECT_FALSE(start["env"].contains("CODEX_MODEL"));
        std::string url = "http://127.0.0.1:" + std::string(start["env"]["PORT"]) + "/?desktop=1";
        EXPECT_TRUE(wt::wait_until([&] { return wt::loaded_uri(window) == url; }, 60s));
        // The restart's answer reaches the page only if it was still there to take it.
        if (restarted.contains("ok")) {
            EXPECT_EQ(restarted["ok"]["runtimeReady"], true);
            EXPECT_EQ(restarted["ok"]["runtimeUrl"], url);
        }
        auto& state = app.state<DesktopRuntimeState>();
        std::lock_guard guard(state.inner_lock);
        EXPECT_EQ(state.inner.runtime_url, url);
        EXPECT_FALSE(state.inner.last_error);
    });
    // Closing the window stopped the runtime.
    auto start = installation.wait_for_record([](const json& e) { return e["event"] == "start"; }, 1s);
    ASSERT_FALSE(start.is_null());
    EXPECT_TRUE(process_gone(start["pid"]));
}
