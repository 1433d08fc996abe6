/*
 * Runs a real window through `Harness` and checks it from inside the page, through `facts` and
 * `run_script`, and afterwards through the recorded window events. The tests cover window geometry
 * and icons, built-in asset serving, closing by request or by SIGTERM, and navigation to a local
 * HTTP server.
 */
#include "harness.hpp"

#include <csignal>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace quorvin::testing;
using webshell::WindowEvent;
namespace wt = webshell::testing;
using json = nlohmann::json;

namespace {

// The inline script fills the `ran` paragraph, so a test can see that scripts execute on pages
// from the built-in scheme.
const std::string page_with_script = "<!doctype html><html><head><title>Probe</title></head><body>"
                                     "<p id=\"ran\"></p><script>document.getElementById('ran').textContent = 'script ran';"
                                     "</script></body></html>";

// A script error is recorded as a non-fatal failure, and a null json is returned instead of
// parsing the error text, so the caller's checks fail rather than `parse` throwing.
json run_json(webshell::Window& window, const std::string& body)
{
    auto text = wt::run_script(window, body);
    EXPECT_TRUE(text) << (text ? "" : text.error());
    return text ? json::parse(*text) : json();
}

} // namespace

TEST(Window, OpensAsConfiguredWithItsIconOnTheBuiltinPage)
{
    Harness harness;
    harness.assets["/index.html"] = page_with_script;
    auto ran = harness.run([&](webshell::App&, webshell::Window& window) {
        auto facts = wt::facts(window);
        EXPECT_EQ(facts.title, "Example window");
        EXPECT_EQ(facts.default_width, 900);
        EXPECT_EQ(facts.default_height, 700);
        EXPECT_TRUE(facts.resizable);
        EXPECT_TRUE(facts.visible);
        // The window manager gets a list of sizes, the largest 256, never the bare 512 image.
        EXPECT_EQ(facts.icon_count, 6);
        EXPECT_EQ(facts.largest_icon, 256);
        // A nonzero id shows the window has a native X window behind it.
        EXPECT_NE(facts.xid, 0u);
    });
    ASSERT_TRUE(ran) << ran.error();
}

TEST(Window, ServesBuiltinAssetsByteForByteWithoutContentSecurityPolicy)
{
    Harness harness;
    harness.assets["/index.html"] = page_with_script;
    // The non-ASCII bytes check that the asset arrives byte for byte, with no re-encoding.
    harness.assets["/other.html"] = "second \xE2\x9C\x93 asset";
    auto ran = harness.run([&](webshell::App&, webshell::Window& window) {
        // The last fetch uses the same scheme with another host; the scheme handler serves assets
        // only for the configured host, so that fetch is expected to throw.
        auto result = run_json(window,
            "const own = await fetch(location.href);"
            "const other = await fetch('/other.html');"
            "let foreign = 'served';"
            "try { await fetch('example://elsewhere/index.html'); } catch (e) { foreign = 'refused'; }"
            "return { text: await own.text(), csp: own.headers.get('content-security-policy'),"
            "  other: await other.text(), ran: document.getElementById('ran').textContent, foreign };");
        EXPECT_EQ(result["text"], page_with_script);
        // Null means the response carried no content-security-policy header at all.
        EXPECT_TRUE(result["csp"].is_null());
        EXPECT_EQ(result["other"], "second \xE2\x9C\x93 asset");
        EXPECT_EQ(result["ran"], "script ran");
        EXPECT_EQ(result["foreign"], "refused");
    });
    ASSERT_TRUE(ran) << ran.error();
}

TEST(Window, CloseRequestDestroysTheWindowAndEndsTheLoop)
{
    Harness harness;
    bool destroyed_seen_in_scenario = false;
    auto ran = harness.run([&](webshell::App& app, webshell::Window& window) {
        wt::close(window);
        // `wait_until` keeps the main loop running, so destruction is seen before the scenario
        // returns, and the harness then finds no window to close.
        destroyed_seen_in_scenario = wt::wait_until([&] { return app.get_window("main") == nullptr; });
    });
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_TRUE(destroyed_seen_in_scenario);
    // Focus, move and resize events may also be recorded, so only the two closing kinds are kept
    // for the comparison.
    std::vector<std::pair<std::string, WindowEvent>> closing;
    for (auto& event : harness.events)
        if (event.second == WindowEvent::close_requested || event.second == WindowEvent::destroyed)
            closing.push_back(event);
    std::vector<std::pair<std::string, WindowEvent>> expected {
        { "main", WindowEvent::close_requested }, { "main", WindowEvent::destroyed } };
    // Exactly one close request followed by one destruction, both for "main".
    EXPECT_EQ(closing, expected);
}

TEST(Window, TerminationSignalClosesWindowsTheNormalWay)
{
    Harness harness;
    auto ran = harness.run([&](webshell::App& app, webshell::Window&) {
        // The test expects SIGTERM to close the window through the same path as a close request,
        // leaving `destroyed` as the last recorded event.
        raise(SIGTERM);
        EXPECT_TRUE(wt::wait_until([&] { return app.get_window("main") == nullptr; }));
    });
    ASSERT_TRUE(ran) << ran.error();
    ASSERT_FALSE(harness.events.empty());
    EXPECT_EQ(harness.events.back(), std::make_pair(std::string("main"), WindowEvent::destroyed));
}

TEST(Window, NavigatesToAnAddressAndReportsNoWindowOnceClosed)
{
    // Serves one page and records each request path it receives.
    HttpServer server(HttpServer::Pages { { "/page", "<!doctype html><title>remote</title>" } });
    Harness harness;
    auto ran = harness.run([&](webshell::App& app, webshell::Window& window) {
        // Inside the lambda, ASSERT only returns from the scenario; the harness still closes the
        // window afterwards.
        ASSERT_TRUE(window.navigate(server.url("/page?x=1")));
        EXPECT_TRUE(wt::wait_until([&] { return wt::loaded_uri(window) == server.url("/page?x=1"); }));
        // Labels are compared exactly: "Main" does not find "main".
        EXPECT_EQ(app.get_window("Main"), nullptr);
        wt::close(window);
        EXPECT_TRUE(wt::wait_until([&] { return app.get_window("main") == nullptr; }));
    });
    ASSERT_TRUE(ran) << ran.error();
    // Exactly one request was made, and its query string reached the server unchanged.
    EXPECT_EQ(server.requested(), std::vector<std::string> { "/page?x=1" });
}
