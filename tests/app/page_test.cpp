/*
 * Tests the startup page built into the program by loading it in a web view harness, where the
 * page's own bytes are served as /index.html and one host command, get_desktop_agent_status, is
 * answered from a queue of replies. Each test runs scripts in the window through run_script and
 * parses the text they return as JSON. StatusCommand both answers and records every command the
 * page sends, so after a run a test can count the calls and check their arguments. The click
 * helper presses the status button and reads the status line once it has settled.
 */
#include "harness.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

// Bounds of the page's bytes linked into the test program; the page is the span from begin up to,
// but not including, end.
extern "C" const unsigned char shell_page_begin[], shell_page_end[];

using namespace quorvin::testing;
namespace wt = webshell::testing;
using json = nlohmann::json;

namespace {

std::string shell_page()
{
    return std::string(reinterpret_cast<const char*>(shell_page_begin), size_t(shell_page_end - shell_page_begin));
}

// The host side as the page meets it: one command, answered from a queue of replies.
struct StatusCommand {
    // Used first in, first out: the n-th status call gets the n-th queued reply.
    std::vector<webshell::Reply> replies;
    // Every call is logged, including commands this handler leaves unanswered.
    std::vector<std::pair<std::string, json>> calls;

    webshell::CommandHandler handler()
    {
        // The lambda keeps a pointer to this object, so the StatusCommand must outlive every run
        // of a harness made with it.
        return [this](webshell::App&, const webshell::Invocation& call) -> std::optional<webshell::Reply> {
            calls.emplace_back(call.command, call.args);
            if (call.command != "get_desktop_agent_status")
                return std::nullopt;
            if (replies.empty())
                return std::unexpected(std::string("no reply queued"));
            auto reply = replies.front();
            replies.erase(replies.begin());
            return reply;
        };
    }
};

// Clicks "Check status" `clicks` times and gives the status line once it has held still.
const std::string click_and_read = R"(
    const message = document.getElementById('message');
    const before = message.textContent;
    for (let i = 0; i < CLICKS; ++i) document.getElementById('status').click();
    const deadline = Date.now() + 20000;
    let last = message.textContent, stable = 0;
    while (Date.now() < deadline && (message.textContent === '' || stable < 5)) {
        await new Promise(r => setTimeout(r, 50));
        stable = message.textContent === last ? stable + 1 : 0;
        last = message.textContent;
    }
    return { before, text: message.textContent, elements: message.children.length };
)";

// Runs click_and_read with its CLICKS placeholder replaced by the count; the script waits until
// the status line is non-empty and unchanged over five 50 ms polls, or until 20 seconds pass, and
// returns the line before and after. A failed script is recorded as a test failure and gives null
// JSON.
json click(webshell::Window& window, int clicks = 1)
{
    std::string body = click_and_read;
    body.replace(body.find("CLICKS"), 6, std::to_string(clicks));
    auto text = wt::run_script(window, body);
    EXPECT_TRUE(text) << (text ? "" : text.error());
    return text ? json::parse(*text) : json();
}

// Serves the built-in page and sends its commands to the given StatusCommand; the other harness
// settings keep their defaults unless a test changes them.
Harness page_harness(StatusCommand& command)
{
    Harness harness;
    harness.assets["/index.html"] = shell_page();
    harness.handler = command.handler();
    return harness;
}

} // namespace

// Covers a detail that is given, empty, null or missing, markup in a detail or in an error text,
// and a null answer; each must appear on the status line as plain characters.
TEST(ShellPage, ShowsTheStatusDetailOrItsFallbackAsPlainText)
{
    struct Case {
        std::string name;
        webshell::Reply reply;
        std::string expected; // empty: any non-empty text other than the fallback
    } cases[] = {
        { "detail", json { { "detail", "Codex CLI ready (codex 1.2.3)." }, { "ready", true } }, "Codex CLI ready (codex 1.2.3)." },
        { "empty detail", json { { "detail", "" } }, "Desktop status unavailable." },
        { "null detail", json { { "detail", nullptr } }, "Desktop status unavailable." },
        { "missing detail", json::object(), "Desktop status unavailable." },
        { "markup in detail", json { { "detail", "<i>ready</i>" } }, "<i>ready</i>" },
        { "error text with markup", std::unexpected(std::string("<b>Desktop runtime</b> & <script>x</script>")),
            "<b>Desktop runtime</b> & <script>x</script>" },
        { "null answer", json(nullptr), "" },
    };
    StatusCommand command;
    // Queued in case order, so the n-th click below meets the n-th case's reply.
    for (const auto& c : cases)
        command.replies.push_back(c.reply);
    Harness harness = page_harness(command);
    auto ran = harness.run([&](webshell::App&, webshell::Window& window) {
        // Only the first click sees the line as the page left it at load; later cases see the
        // empty text set at the end of the round before.
        bool first = true;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            auto result = click(window);
            if (first) {
                EXPECT_EQ(result["before"], "") << "the status line starts empty";
            }
            first = false;
            // For the null answer no exact text is fixed, only that the line shows something other
            // than the fallback.
            if (c.expected.empty()) {
                EXPECT_NE(result["text"], "");
                EXPECT_NE(result["text"], "Desktop status unavailable.");
            } else {
                EXPECT_EQ(result["text"], c.expected);
            }
            // Zero child elements means any markup in a reply was shown as characters instead of
            // being parsed.
            EXPECT_EQ(result["elements"], 0) << "the status line never holds markup";
            // Reset the line so the next case's answer is seen as new.
            ASSERT_TRUE(wt::run_script(window, "document.getElementById('message').textContent = ''; return 0;"));
        }
    });
    ASSERT_TRUE(ran) << ran.error();
    // One call per case, each with an empty argument object: the page neither repeats a call nor
    // sends arguments.
    ASSERT_EQ(command.calls.size(), std::size(cases));
    for (const auto& [name, args] : command.calls) {
        EXPECT_EQ(name, "get_desktop_agent_status");
        EXPECT_EQ(args, json::object());
    }
}

TEST(ShellPage, CallsNothingBeforeAClickAndShowsTheLastAnswerOfQuickClicks)
{
    StatusCommand command;
    command.replies = { json { { "detail", "first answer" } }, json { { "detail", "second answer" } } };
    Harness harness = page_harness(command);
    auto ran = harness.run([&](webshell::App&, webshell::Window& window) {
        EXPECT_TRUE(command.calls.empty()) << "the page calls nothing at load";
        // Both clicks happen before the script first waits; the line must settle on the second
        // reply, not the first.
        EXPECT_EQ(click(window, 2)["text"], "second answer");
    });
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_EQ(command.calls.size(), 2u);
}

TEST(ShellPage, TellsThatTheBridgeIsMissingInAnOrdinaryBrowser)
{
    StatusCommand command;
    Harness harness = page_harness(command);
    // Without the bridge the page cannot reach the host, so no command may be recorded.
    harness.bridge = false;
    auto ran = harness.run([&](webshell::App&, webshell::Window& window) {
        auto result = click(window);
        EXPECT_EQ(result["text"], "The desktop bridge is not available.");
    });
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_TRUE(command.calls.empty());
}

TEST(ShellPage, HasItsDocumentStructureAndLoadsNothingElse)
{
    StatusCommand command;
    Harness harness = page_harness(command);
    auto ran = harness.run([&](webshell::App&, webshell::Window& window) {
        // Everything is read in one script and returned as one object, so a single parse yields
        // every value compared below.
        auto text = wt::run_script(window, R"(
            const q = s => document.querySelector(s);
            const link = q('main .actions a');
            const button = q('main .actions button');
            const flat = s => s.replace(/\s+/g, ' ').trim();
            return {
                title: document.title, lang: document.documentElement.lang,
                doctype: document.doctype && document.doctype.name, charset: document.characterSet,
                viewport: q('meta[name=viewport]').content,
                heading: q('main h1').textContent,
                paragraphs: [...document.querySelectorAll('main > p')].map(p => flat(p.textContent)),
                code: q('main p code').textContent,
                link: { href: link.href, text: link.textContent, cls: link.className, target: link.hasAttribute('target') },
                button: { type: button.type, id: button.id, text: button.textContent },
                external: document.querySelectorAll('link, script[src], img, iframe').length,
                styles: document.querySelectorAll('head style').length,
                scripts: document.querySelectorAll('body script').length,
                linkColor: getComputedStyle(link).color, buttonColor: getComputedStyle(button).color,
                transform: getComputedStyle(button).textTransform, minHeight: getComputedStyle(link).minHeight,
            };)");
        ASSERT_TRUE(text) << text.error();
        auto page = json::parse(*text);
        EXPECT_EQ(page["title"], "Quorvin Desktop");
        EXPECT_EQ(page["lang"], "en");
        EXPECT_EQ(page["doctype"], "html");
        EXPECT_EQ(page["charset"], "UTF-8");
        EXPECT_EQ(page["viewport"], "width=device-width, initial-scale=1");
        EXPECT_EQ(page["heading"], "Quorvin Desktop");
        EXPECT_EQ(page["paragraphs"], json({
            "Quorvin Desktop starts a local production runtime and opens the workspace at ?desktop=1. This screen remains as a startup fallback.",
            "Agent access is limited to a signed-in Codex CLI or an OpenRouter key stored in macOS Keychain.",
            "" }));
        EXPECT_EQ(page["code"], "?desktop=1");
        // link.href is the resolved absolute URL, and target must be absent so the link opens in
        // the same window.
        EXPECT_EQ(page["link"], json({ { "href", "http://127.0.0.1:3000/?desktop=1" }, { "text", "Open dev workspace" },
            { "cls", "primary" }, { "target", false } }));
        EXPECT_EQ(page["button"], json({ { "type", "button" }, { "id", "status" }, { "text", "Check status" } }));
        EXPECT_EQ(page["external"], 0);
        EXPECT_EQ(page["styles"], 1);
        EXPECT_EQ(page["scripts"], 1);
        EXPECT_EQ(page["linkColor"], "rgb(105, 212, 178)"); // --signal
        EXPECT_EQ(page["buttonColor"], "rgb(237, 245, 248)"); // --text
        EXPECT_EQ(page["transform"], "uppercase");
        EXPECT_EQ(page["minHeight"], "40px");
    });
    ASSERT_TRUE(ran) << ran.error();
}

TEST(ShellPage, KeepsItsMarginsAndWrapsItsActionsInANarrowWindow)
{
    StatusCommand command;
    Harness harness = page_harness(command);
    // Same origin, so the test can measure the framed page at the widths a narrow window has.
    harness.assets["/narrow.html"] = "<!doctype html><body style='margin:0'>"
                                     "<iframe id='narrow' src='/index.html' style='width:360px;height:700px;border:0'></iframe>"
                                     "<iframe id='wide' src='/index.html' style='width:1000px;height:700px;border:0'></iframe>";
    // The window opens the framing page, which loads index.html twice, at two widths, from the
    // same harness assets.
    harness.page = "narrow.html";
    auto ran = harness.run([&](webshell::App&, webshell::Window& window) {
        // Only the narrow frame's readyState is polled, at most 200 times 50 ms, 10 seconds in
        // all. Right is the frame's client width less the panel's right edge, and wrapped means
        // the button starts at or below the link's bottom.
        auto text = wt::run_script(window, R"(
            const measure = id => {
                const doc = document.getElementById(id).contentDocument;
                const panel = doc.querySelector('main').getBoundingClientRect();
                const link = doc.querySelector('.actions a').getBoundingClientRect();
                const button = doc.querySelector('.actions button').getBoundingClientRect();
                return { left: panel.left, right: doc.documentElement.clientWidth - panel.right,
                         width: panel.width, wrapped: button.top >= link.bottom };
            };
            for (let i = 0; i < 200 && document.getElementById('narrow').contentDocument.readyState !== 'complete'; ++i)
                await new Promise(r => setTimeout(r, 50));
            return { narrow: measure('narrow'), wide: measure('wide') };)");
        ASSERT_TRUE(text) << text.error();
        auto sizes = json::parse(*text);
        // With 20 on each side, the panel's width in the narrow frame is its client width less 40,
        // for example 320 in a 360 wide frame without a scrollbar.
        EXPECT_EQ(sizes["narrow"]["left"], 20);
        EXPECT_EQ(sizes["narrow"]["right"], 20);
        EXPECT_EQ(sizes["narrow"]["wrapped"], true);
        // In the 1000 px frame the panel stays at 720 rather than filling the width, and both
        // actions fit on one line.
        EXPECT_EQ(sizes["wide"]["width"], 720);
        EXPECT_EQ(sizes["wide"]["wrapped"], false);
    });
    ASSERT_TRUE(ran) << ran.error();
}
