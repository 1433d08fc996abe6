/*
 * Tests how start_runtime waits for readiness. A runtime counts as ready once it accepts a
 * connection at its port; the child and address are then stored and the earlier error is cleared.
 * A runtime that never listens is killed and reaped by the deadline, and the state keeps its
 * earlier error. The before_attempt callback counts the connection attempts.
 */
#include "runtime/runtime.hpp"
#include "world.hpp"

#include <gtest/gtest.h>

using namespace quorvin;
using namespace quorvin::testing;
using namespace std::chrono_literals;

TEST(RuntimeOutcome, ARuntimeIsReadyOnceItAcceptsAConnectionAndIsThenRecorded)
{
    struct Case {
        const char* name;
        std::string script;
        int min_attempts;
    };
    // The silent script accepts but never replies, and it still counts as ready. A 2 s delay needs
    // at least one attempt to fail first, so at least 2 attempts are expected.
    std::vector<Case> cases = {
        { "listening at once", "record RECORD\nlisten\n", 1 },
        { "listening after two seconds", "record RECORD\nsleep 2000\nlisten\n", 2 },
        { "accepting but never answering", "record RECORD\nsilent\n", 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RuntimeWorld world;
        world.install_runtime(c.script);
        store_runtime_error(world.state(), "an earlier failure");
        int attempts = 0;
        // The callback runs once before each attempt.
        auto url = start_runtime(world.app(), world.state(), { .deadline = 25s, .before_attempt = [&](int) { ++attempts; } });
        ASSERT_TRUE(url) << url.error();
        EXPECT_GE(attempts, c.min_attempts);
        auto record = world.record();
        auto& inner = world.state().inner;
        ASSERT_TRUE(inner.child);
        EXPECT_EQ(inner.child->pid(), record.pid);
        EXPECT_FALSE(inner.child->waited());
        EXPECT_EQ(inner.runtime_url, *url);
        // value_or("?") turns a missing PORT into a mismatch rather than an exception.
        EXPECT_EQ(*url, "http://127.0.0.1:" + record.get("PORT").value_or("?") + "/?desktop=1");
        EXPECT_FALSE(inner.last_error) << "a successful launch clears the earlier failure";
        stop_runtime(world.state());
        EXPECT_TRUE(process_gone(record.pid));
    }
}

TEST(RuntimeOutcome, ARuntimeThatNeverListensIsKilledAndReapedAndNothingIsRecorded)
{
    struct Case {
        const char* name;
        std::string script;
    };
    // The child's exit is not watched: one that ends at once is polled for until the deadline too.
    for (const Case& c : { Case { "never listening", "record RECORD\nnever\n" },
             Case { "exiting at once", "record RECORD\nexit 3\n" } }) {
        SCOPED_TRACE(c.name);
        RuntimeWorld world;
        world.install_runtime(c.script);
        store_runtime_error(world.state(), "an earlier failure");
        auto started = std::chrono::steady_clock::now();
        // A 1500 ms deadline, short enough for a fast test and long enough to exceed one second.
        auto url = start_runtime(world.app(), world.state(), { .deadline = 1500ms });
        auto took = std::chrono::steady_clock::now() - started;
        ASSERT_FALSE(url);
        auto record = world.record();
        // The message gives the deadline in whole seconds, so 1500 ms shows as 1s.
        EXPECT_EQ(url.error(), "Desktop runtime did not open http://127.0.0.1:" + record.get("PORT").value_or("?") + " within 1s.");
        EXPECT_GE(took, 1500ms) << "the wait lasts until its deadline";
        EXPECT_TRUE(process_gone(record.pid)) << "killed and waited for, not left running or a zombie";
        auto& inner = world.state().inner;
        EXPECT_FALSE(inner.child);
        EXPECT_FALSE(inner.runtime_url);
        // A failed launch does not replace the error stored earlier.
        EXPECT_EQ(inner.last_error, "an earlier failure");
    }
}
