/*
 * Tests the application hooks: on_start launches the runtime and sends the window labelled main to
 * its address, and on_window_event stops the runtime when that window is destroyed. RuntimeWorld
 * supplies the app and the runtime state it shares, and FakeWindows stands in for the shell's
 * windows. Each case ends with stop_runtime, so no child outlives the case.
 */
#include "fake_window.hpp"
#include "runtime/hooks.hpp"
#include "runtime/runtime.hpp"
#include "world.hpp"

#include <gtest/gtest.h>

using namespace quorvin;
using namespace quorvin::testing;
using webshell::WindowEvent;

TEST(RuntimeHooks, StartUpShowsTheRuntimeOrKeepsThePageAndRecordsWhy)
{
    struct Case {
        const char* name;
        bool installed;
        std::optional<std::string> refusal; // the main window's navigation error
        // When this is false the only window is labelled "other", so the lookup of "main" finds
        // nothing.
        bool has_main = true;
    };
    std::vector<Case> cases = {
        { "the runtime starts", true, std::nullopt },
        { "the runtime is missing", false, std::nullopt },
        { "the window cannot navigate", true, "the web view is gone" },
        { "the main window is already gone", true, std::nullopt, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RuntimeWorld world;
        if (c.installed)
            world.install_runtime("record RECORD\nlisten\n");
        FakeWindows windows;
        auto& main = windows.add(c.has_main ? "main" : "other", c.refusal);
        world.app().attach_windows(&windows);

        // on_start returns true in every case, even when the runtime is missing.
        EXPECT_TRUE(on_start(world.app())) << "a failed start never ends the application";

        auto& inner = world.state().inner;
        if (!c.installed) {
            EXPECT_EQ(inner.last_error, "Desktop runtime node binary missing at " + world.node_path().string());
            EXPECT_FALSE(inner.child);
            EXPECT_TRUE(main.navigations.empty());
            continue;
        }
        // In every installed case the child and its address are kept, even when navigation failed
        // or no main window existed.
        ASSERT_TRUE(inner.child);
        ASSERT_TRUE(inner.runtime_url);
        // last_error is nullopt both on success and when there was no main window to refuse.
        EXPECT_EQ(inner.last_error, c.refusal) << "a navigation failure is recorded, the runtime kept";
        EXPECT_FALSE(inner.child->waited());
        // Signal 0 sends nothing; a return of 0 only confirms that the process still exists.
        EXPECT_EQ(::kill(inner.child->pid(), 0), 0);
        if (c.has_main && !c.refusal)
            EXPECT_EQ(main.navigations, std::vector<std::string> { *inner.runtime_url });
        else
            EXPECT_TRUE(main.navigations.empty());
        // Runs even after a failed navigation, since the runtime was kept running.
        stop_runtime(world.state());
    }
}

// Only an exact, case-sensitive, untrimmed "main" together with the destroyed event stops the
// runtime. Every other label or event leaves it running.
TEST(RuntimeHooks, OnlyTheDestructionOfTheWindowLabelledMainStopsTheRuntime)
{
    struct Case {
        std::string label;
        WindowEvent event;
        bool stops;
    };
    std::vector<Case> cases = {
        { "main", WindowEvent::destroyed, true },
        { "main", WindowEvent::close_requested, false },
        { "main", WindowEvent::focused, false },
        { "main", WindowEvent::unfocused, false },
        { "main", WindowEvent::moved, false },
        { "main", WindowEvent::resized, false },
        { "Main", WindowEvent::destroyed, false },
        { "main2", WindowEvent::destroyed, false },
        { " main", WindowEvent::destroyed, false },
        { "", WindowEvent::destroyed, false },
    };
    for (const auto& c : cases) {
        // The event is shown by its integer value.
        SCOPED_TRACE(c.label + " " + std::to_string(int(c.event)));
        RuntimeWorld world;
        world.install_runtime("record RECORD\nlisten\n");
        FakeWindows windows;
        auto& window = windows.add(c.label);
        world.app().attach_windows(&windows);
        ASSERT_TRUE(on_start(world.app()));
        ASSERT_TRUE(world.state().inner.child);
        pid_t pid = world.state().inner.child->pid();

        on_window_event(world.app(), window, c.event);

        // All three checks agree: the process is gone and the child and address are cleared
        // exactly when the case stops the runtime.
        EXPECT_EQ(process_gone(pid), c.stops);
        EXPECT_EQ(!world.state().inner.child, c.stops);
        EXPECT_EQ(!world.state().inner.runtime_url, c.stops);
        // Also called after the event has already stopped the runtime.
        stop_runtime(world.state());
    }
}
