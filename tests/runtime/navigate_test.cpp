/*
 * Tests navigate_main, which checks an address and hands it to the window labelled main. Accepted
 * addresses reach the window unchanged. Rejected ones return an error and leave the window
 * untouched, and some must have an exact message. Without a main window nothing is checked or
 * sent, and a window's own refusal is passed back as it is.
 */
#include "fake_window.hpp"
#include "runtime/runtime.hpp"
#include "world.hpp"

#include <gtest/gtest.h>

using namespace quorvin;
using namespace quorvin::testing;

TEST(RuntimeNavigation, OnlyAValidWebAddressIsHandedToTheMainWindow)
{
    struct Case {
        std::string url;
        std::optional<std::string> error; // "*": the parser's own text, whatever its wording
    };
    // The parser rejects a port above 65535, an unclosed bracket, a bad percent escape and an
    // empty string. Scheme, host and control-character checks have messages of their own.
    std::vector<Case> cases = {
        { "http://127.0.0.1:4000/?desktop=1", std::nullopt },
        { "https://example.test/workspace#top", std::nullopt },
        { "http://[::1]:8080/", std::nullopt },
        { "http://127.0.0.1:4000/a%20b?x=1", std::nullopt },
        { "not a url", "*" },
        { "/relative/path", "*" },
        { "http://127.0.0.1:99999/", "*" },
        { "http://[::1/", "*" },
        { "http://%zz/", "*" },
        { "", "*" },
        { "file:///etc/passwd", "URL scheme is not http or https: file" },
        { "javascript:alert(1)", "URL scheme is not http or https: javascript" },
        { "http:///path", "URL has no host" },
        { "http://a b/", "URL host is not valid: a b" },
        { "http://a<b/", "URL host is not valid: a<b" },
        { "http://127.0.0.1:4000/\n", "URL contains a control character" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        RuntimeWorld world;
        FakeWindows windows;
        auto& main = windows.add("main");
        world.app().attach_windows(&windows);
        // There is one fresh world and window per case, so the navigations list starts empty.
        auto navigated = navigate_main(world.app(), c.url);
        if (!c.error) {
            ASSERT_TRUE(navigated) << navigated.error();
            EXPECT_EQ(main.navigations, std::vector<std::string> { c.url });
            continue;
        }
        ASSERT_FALSE(navigated);
        // For the cases marked "*", only a non-empty message is required.
        EXPECT_FALSE(navigated.error().empty());
        if (*c.error != "*") {
            EXPECT_EQ(navigated.error(), *c.error);
        }
        EXPECT_TRUE(main.navigations.empty());
    }
}

TEST(RuntimeNavigation, WithoutAMainWindowNothingHappensAndTheWindowsOwnErrorIsPassedOn)
{
    RuntimeWorld world;
    FakeWindows windows;
    // "Main" does not match the exact label "main", so this window never counts as the main one.
    auto& other = windows.add("Main");
    world.app().attach_windows(&windows);
    EXPECT_TRUE(navigate_main(world.app(), "http://127.0.0.1:4000/?desktop=1"));
    EXPECT_TRUE(navigate_main(world.app(), "not even a url")) << "nothing is parsed without a window";
    EXPECT_TRUE(other.navigations.empty());

    // A main window added later is found by the next call, and its refusal becomes the returned
    // error.
    windows.add("main", "the web view is gone");
    auto navigated = navigate_main(world.app(), "http://127.0.0.1:4000/?desktop=1");
    ASSERT_FALSE(navigated);
    EXPECT_EQ(navigated.error(), "the web view is gone");
}
