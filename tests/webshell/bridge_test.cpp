/*
 * Tests the bridge from page scripts to the command handler through the Harness. Calls to
 * window.quorvin.invoke from a built-in page reach the handler and come back as an ok value or an
 * error text, in the order they were sent. Calls from another origin, from an HTTP frame inside a
 * built-in page, or from a page being left are refused without the handler running.
 */
#include "harness.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace quorvin::testing;
namespace wt = webshell::testing;
using json = nlohmann::json;

namespace {

// Answers "echo" with its arguments and "fail" with an error text; counts every call it runs.
struct Commands {
    // Runs per command; a command never run has no entry.
    std::map<std::string, int> calls;

    webshell::CommandHandler handler()
    {
        // Unknown commands give nullopt, which the bridge reports as Command <name> not found;
        // record answers like echo.
        return [this](webshell::App&, const webshell::Invocation& call) -> std::optional<webshell::Reply> {
            if (call.command == "echo" || call.command == "record") {
                ++calls[call.command];
                return call.args;
            }
            if (call.command == "fail") {
                ++calls[call.command];
                return std::unexpected(std::string("<b>refused</b> & done"));
            }
            return std::nullopt;
        };
    }
};

json call(webshell::Window& window, const std::string& command, const std::string& args = "{}")
{
    // The command name is pasted into the script between single quotes. A script failure is
    // reported and gives a null json, so the comparison fails instead of parsing nothing.
    auto text = wt::run_script(window, invoke_script("'" + command + "'", args));
    EXPECT_TRUE(text) << (text ? "" : text.error());
    return text ? json::parse(*text) : json();
}

} // namespace

TEST(Bridge, AnswersBuiltinPagesWithValuesOrPlainErrorTexts)
{
    Commands commands;
    Harness harness;
    harness.handler = commands.handler();
    struct Case {
        std::string command, args;
        json expected;
    } cases[] = {
        { "echo", R"({"settings": {"provider": "codex"}, "n": 1})", { { "ok", { { "settings", { { "provider", "codex" } } }, { "n", 1 } } } } },
        { "echo", "undefined", { { "ok", json::object() } } },
        { "fail", "{}", { { "error", "<b>refused</b> & done" }, { "type", "string" } } },
        { "Echo", "{}", { { "error", "Command Echo not found" }, { "type", "string" } } },
        { "nothing", "{}", { { "error", "Command nothing not found" }, { "type", "string" } } },
    };
    auto ran = harness.run([&](webshell::App&, webshell::Window& window) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.command + " " + c.args);
            EXPECT_EQ(call(window, c.command, c.args), c.expected);
        }
    });
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_EQ(commands.calls["echo"], 2);
    EXPECT_EQ(commands.calls["fail"], 1);
}

TEST(Bridge, AnswersCallsInTheOrderTheyAreSent)
{
    Commands commands;
    Harness harness;
    harness.handler = commands.handler();
    auto ran = harness.run([&](webshell::App&, webshell::Window& window) {
        // All four calls are sent before any answer is awaited; pushing answers as they resolve
        // gives 1, 2, 3, 4 only if they come back in sending order.
        auto text = wt::run_script(window,
            "const order = [];"
            "await Promise.all([1, 2, 3, 4].map(n => window.quorvin.invoke('echo', { n }).then(v => order.push(v.n))));"
            "return order;");
        ASSERT_TRUE(text) << text.error();
        EXPECT_EQ(json::parse(*text), json({ 1, 2, 3, 4 }));
    });
    ASSERT_TRUE(ran) << ran.error();
}

TEST(Bridge, RefusesPagesOfAnyOtherOrigin)
{
    HttpServer server(HttpServer::Pages { { "/", "<!doctype html><title>remote</title>" } });
    Commands commands;
    Harness harness;
    harness.handler = commands.handler();
    auto ran = harness.run([&](webshell::App&, webshell::Window& window) {
        ASSERT_TRUE(window.navigate(server.url("/?desktop=1")));
        ASSERT_TRUE(wt::wait_until([&] { return wt::loaded_uri(window) == server.url("/?desktop=1"); }));
        for (std::string command : { "echo", "fail", "nothing" }) {
            SCOPED_TRACE(command);
            // Even nothing, which has no handler, gets the ACL refusal rather than not found, so
            // the origin is checked before the command is looked up.
            EXPECT_EQ(call(window, command),
                json({ { "error", "Command " + command + " not allowed by ACL" }, { "type", "string" } }));
        }
    });
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_TRUE(commands.calls.empty());
}

TEST(Bridge, RefusesAnHttpFrameInsideABuiltinPage)
{
    // The child page, served over HTTP inside the built-in page, posts the outcome of its call to
    // the parent, which returns it as the script's result.
    HttpServer server(HttpServer::Pages { { "/child",
        "<!doctype html><script>"
        "window.quorvin.invoke('echo', {}).then(v => parent.postMessage('answered', '*'),"
        "  e => parent.postMessage('refused: ' + e, '*'));"
        "</script>" } });
    Commands commands;
    Harness harness;
    harness.handler = commands.handler();
    auto ran = harness.run([&](webshell::App&, webshell::Window& window) {
        auto text = wt::run_script(window,
            "const answer = new Promise(resolve => addEventListener('message', e => resolve(e.data)));"
            "const frame = document.createElement('iframe');"
            "frame.src = '" + server.url("/child") + "';"
            "document.body.appendChild(frame);"
            "return await answer;");
        ASSERT_TRUE(text) << text.error();
        EXPECT_EQ(json::parse(*text), "refused: Command echo not allowed by ACL");
    });
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_TRUE(commands.calls.empty());
}

TEST(Bridge, RefusesAPageThatIsBeingLeftForABuiltinOne)
{
    // The remote page calls from its pagehide handler, while the window is already on its way
    // to the built-in page; it then tells the server that its handler ran.
    HttpServer server(HttpServer::Pages { { "/leaving",
                            "<!doctype html><script>"
                            "addEventListener('pagehide', () => {"
                            "  window.quorvin.invoke('record', {}).catch(() => {});"
                            "  navigator.sendBeacon('/pagehide-ran');"
                            "});</script>" },
        { "/pagehide-ran", "" } });
    Commands commands;
    Harness harness;
    harness.handler = commands.handler();
    auto ran = harness.run([&](webshell::App&, webshell::Window& window) {
        ASSERT_TRUE(window.navigate(server.url("/leaving")));
        ASSERT_TRUE(wt::wait_until([&] { return wt::loaded_uri(window) == server.url("/leaving"); }));
        // Leaving the remote page fires its pagehide handler, which sends the record call while
        // the built-in page loads.
        ASSERT_TRUE(window.navigate("example://localhost/index.html"));
        ASSERT_TRUE(wt::wait_until([&] { return wt::loaded_uri(window) == "example://localhost/index.html"; }));
        auto saw_beacon = [&] {
            auto requested = server.requested();
            return std::find(requested.begin(), requested.end(), "/pagehide-ran") != requested.end();
        };
        ASSERT_TRUE(wt::wait_until(saw_beacon)) << "the leaving page's handler never ran";
        // The new page's own call goes through the same host after the old page's message.
        EXPECT_EQ(call(window, "echo"), json({ { "ok", json::object() } }));
        // Waits 500 ms with a predicate that never holds, giving a late record call time to reach
        // the handler before the counts are read.
        wt::wait_until([] { return false; }, std::chrono::milliseconds(500));
    });
    ASSERT_TRUE(ran) << ran.error();
    // No record run despite the call sent on pagehide: the page being left is refused, while the
    // new page's echo ran once.
    EXPECT_EQ(commands.calls["record"], 0);
    EXPECT_EQ(commands.calls["echo"], 1);
}
