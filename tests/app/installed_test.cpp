// The installed program seen from outside, as a user, a window manager and the agent runtime see it.
#include "installation.hpp"

#include <csignal>
#include <gtest/gtest.h>

using namespace quorvin;
using namespace quorvin::testing;
using json = nlohmann::json;

namespace {

bool is_start(const json& entry) { return entry["event"] == "start"; }

json wait_for_request(const Installation& app, const std::string& url)
{
    return app.wait_for_record([&](const json& e) { return e["event"] == "request" && e["url"] == url; });
}

} // namespace

TEST(Installed, WithoutADisplayEndsWith101AndTheFatalMessage)
{
    Installation app(Runtime::missing);
    auto done = run(app.prefix() / "bin/quorvin-desktop", {},
        { .environment = { { "HOME", app.home().string() }, { "DISPLAY", "" } },
            .stdout_mode = Output::capture, .stderr_mode = Output::capture }, 60s);
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(done->status.code, 101);
    EXPECT_TRUE(done->status.exited);
    EXPECT_EQ(done->err.rfind("error while running Quorvin desktop: ", 0), 0u) << done->err;
}

TEST(Installed, OpensItsWindowAsConfiguredAndEndsWith0WhenTheWindowManagerClosesIt)
{
    Installation app(Runtime::missing);
    auto child = app.start();
    ASSERT_TRUE(child) << child.error();
    auto window = wait_for_main_window();
    ASSERT_TRUE(window) << window.error();

    auto hints = xprobe({ "hints", *window });
    ASSERT_TRUE(hints) << hints.error();
    EXPECT_NE(hints->find("min 1024 720"), std::string::npos) << *hints;
    EXPECT_NE(hints->find("size 1440 980"), std::string::npos) << *hints;

    // The window manager must get the icon: several sizes, the largest 256. It is set just
    // after the window is shown, so it may trail the map by a moment.
    Result<std::string> icons;
    wait_until([&] { return (icons = xprobe({ "icons", *window })) && !icons->empty(); }, 30s);
    ASSERT_TRUE(icons) << icons.error();
    EXPECT_NE(icons->find("256x256"), std::string::npos) << *icons;
    EXPECT_NE(icons->find("16x16"), std::string::npos) << *icons;
    EXPECT_EQ(icons->find("512x512"), std::string::npos) << *icons;

    auto status = close_main_window(*child);
    ASSERT_TRUE(status) << status.error();
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 0);
    // Reading the settings creates nothing; only the default data folder is made for the runtime.
    EXPECT_FALSE(std::filesystem::exists(app.app_data() / "desktop-settings.json"));
}

TEST(Installed, ShowsTheRuntimePageWhereEveryCommandIsRefused)
{
    Installation app(Runtime::probe);
    auto child = app.start({ { "OPENROUTER_API_KEY", "inherited-key" } });
    ASSERT_TRUE(child) << child.error();

    auto start = app.wait_for_record(is_start);
    ASSERT_FALSE(start.is_null()) << "the runtime never started";
    const json& env = start["env"];
    std::string port = env["PORT"];
    EXPECT_EQ(env["HOSTNAME"], "127.0.0.1");
    EXPECT_EQ(env["NODE_ENV"], "production");
    EXPECT_EQ(env["QUORVIN_DEPLOYMENT_PROFILE"], "desktop-local");
    EXPECT_EQ(env["QUORVIN_DESKTOP_DATA_ROOT"], (app.app_data() / "data").string());
    EXPECT_EQ(env["LLM_PROVIDER"], "codex");
    EXPECT_EQ(env["NO_COLOR"], "1");
    EXPECT_EQ(env["CODEX_CLI_PATH"], "codex");
    EXPECT_EQ(env["CODEX_MODEL"], "gpt-5.5");
    EXPECT_FALSE(env.contains("OPENROUTER_DEFAULT_MODEL"));
    EXPECT_EQ(env["OPENROUTER_API_KEY"], "inherited-key") << "the shell's own environment passes through";
    EXPECT_EQ(start["cwd"], (app.resources() / "desktop-runtime/app").string());
    EXPECT_TRUE(std::filesystem::is_directory(app.app_data() / "data"));

    ASSERT_FALSE(wait_for_request(app, "/?desktop=1").is_null()) << "the window never asked for the runtime's page";
    auto report = wait_for_request(app, "/report");
    ASSERT_FALSE(report.is_null()) << "the runtime's page never reported";
    auto answers = json::parse(std::string(report["body"]));
    for (std::string command : { "get_desktop_agent_status", "save_desktop_agent_settings", "restart_desktop_runtime",
             "select_data_root", "open_data_root" }) {
        SCOPED_TRACE(command);
        EXPECT_EQ(answers[command], json({ { "error", "Command " + command + " not allowed by ACL" } }));
    }
    EXPECT_FALSE(std::filesystem::exists(app.app_data() / "desktop-settings.json"));

    auto status = close_main_window(*child);
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(status->code, 0);
    EXPECT_TRUE(process_gone(start["pid"])) << "closing the window kills the runtime";
}

TEST(Installed, LeavesNoRuntimeBehindWhenStoppedBySignal)
{
    for (int signal : { SIGTERM, SIGINT, SIGHUP, SIGKILL }) {
        SCOPED_TRACE(strsignal(signal));
        Installation app(Runtime::probe);
        auto child = app.start();
        ASSERT_TRUE(child) << child.error();
        auto start = app.wait_for_record(is_start);
        ASSERT_FALSE(start.is_null());
        ASSERT_FALSE(wait_for_request(app, "/?desktop=1").is_null());

        ASSERT_EQ(kill(child->pid(), signal), 0);
        auto status = wait_with_deadline(*child);
        ASSERT_TRUE(status) << status.error();
        if (signal == SIGKILL) {
            EXPECT_EQ(status->signal, SIGKILL);
        } else {
            EXPECT_TRUE(status->exited);
            EXPECT_EQ(status->code, 0) << "a polite stop closes the window the normal way";
        }
        EXPECT_TRUE(wait_until([&] { return process_gone(start["pid"]); })) << "the runtime outlived the shell";
    }
}

TEST(Installed, TheShippedRuntimeShowsWhatItWasHandedButNeverTheKey)
{
    Installation app(Runtime::shipped);
    auto child = app.start({ { "OPENROUTER_API_KEY", "sk-never-shown" } });
    ASSERT_TRUE(child) << child.error();
    // The web view's helper processes are children too: the runtime is the one given a PORT.
    std::string port;
    ASSERT_TRUE(wait_until([&] {
        for (int pid : children_of(child->pid()))
            if (!(port = environment_of(pid, "PORT")).empty())
                return true;
        return false;
    }, 60s));
    Result<HttpAnswer> answer;
    ASSERT_TRUE(wait_until([&] { return (answer = http_get(uint16_t(std::stoi(port)), "/?desktop=1")) && answer->status == 200; }, 60s))
        << (answer ? answer->head : answer.error());
    const std::string& page = answer->body;
    EXPECT_NE(page.find("Quorvin"), std::string::npos);
    EXPECT_NE(page.find("gpt-5.5"), std::string::npos);
    EXPECT_NE(page.find((app.app_data() / "data").string()), std::string::npos);
    EXPECT_EQ(page.find("sk-never-shown"), std::string::npos);
    auto status = close_main_window(*child);
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(status->code, 0);
}
