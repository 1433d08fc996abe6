/*
 * Builds a shell configuration with one window labelled "main" from the harness's fields, then
 * runs it with the harness's command handler. The setup hook waits for that window's page to load,
 * runs the scenario, and closes the window if it is still open. Every window event is appended to
 * `events` in the order it arrives, so tests can inspect them after `run` returns.
 */
#include "harness.hpp"

#include <gtest/gtest.h>

namespace quorvin::testing {

webshell::Config Harness::config() const
{
    webshell::Config config;
    config.identifier = "app.example.test";
    config.package_name = "example";
    config.product_name = "Example";
    config.version = "1.0.0";
    config.scheme = "example";
    config.bridge_name = "quorvin";
    // The window takes `page` and `bridge` from the harness, so changing `page` also changes the
    // address that `run` waits for.
    config.windows.push_back({ .label = "main", .title = "Example window", .page = page, .width = 900,
        .height = 700, .min_width = 640, .min_height = 480, .bridge = bridge });
    // The declared 512×512 size must match the `icon` vector, which defaults to 512*512*4 RGBA
    // bytes.
    config.icon = { 512, 512, icon };
    // Each asset's bytes are a span over the string in `assets`, not a copy, so the harness must
    // outlive the run.
    for (const auto& [key, text] : assets)
        config.assets.push_back({ key, { reinterpret_cast<const unsigned char*>(text.data()), text.size() },
            "text/html" });
    return config;
}

webshell::Result<void> Harness::run(const Scenario& scenario)
{
    webshell::Builder builder;
    builder.invoke_handler(handler)
        .on_window_event([this](webshell::App&, webshell::Window& window, webshell::WindowEvent event) {
            events.emplace_back(window.label(), event);
        })
        .setup([&](webshell::App& app) -> webshell::Result<void> {
            auto* window = app.get_window("main");
            if (!window)
                return std::unexpected(std::string("no main window"));
            std::string expected = "example://localhost/" + page;
            // This is a non-fatal check, so the scenario still runs after a load timeout and
            // reports its own failures.
            EXPECT_TRUE(webshell::testing::wait_until([&] { return webshell::testing::loaded_uri(*window) == expected; }))
                << "page did not load";
            scenario(app, *window);
            // The scenario may already have closed the window, so it is looked up again rather
            // than closed through the old reference.
            if (auto* still = app.get_window("main"))
                webshell::testing::close(*still);
            return {};
        });
    return builder.run(config());
}

std::string invoke_script(const std::string& command, const std::string& args_json)
{
    // `command` and `args_json` are pasted in as script text, so a command name must be passed
    // already quoted.
    return "try { return { ok: await window.quorvin.invoke(" + command + ", " + args_json
        + ") }; } catch (e) { return { error: e, type: typeof e }; }";
}

} // namespace quorvin::testing
