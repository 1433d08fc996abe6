/*
 * Checks stop_runtime on a DesktopRuntimeState whose child was recorded by hand, covering a
 * running child, one that already exited but is unreaped, and no child. Stopping must clear the
 * child and URL, keep the later of two stored errors, leave the process reaped and inner_lock
 * free, and change nothing when repeated.
 */
#include "runtime/runtime.hpp"
#include "world.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>

using namespace quorvin;
using namespace quorvin::testing;

namespace {

// Records a child of our own making, as a successful launch would.
pid_t record_child(DesktopRuntimeState& state, std::vector<std::string> args)
{
    // Returns 0 when the spawn fails, which the test treats as nothing running.
    auto child = spawn(QUORVIN_FAKE_CHILD, args, {});
    EXPECT_TRUE(child) << (child ? "" : child.error());
    if (!child)
        return 0;
    pid_t pid = child->pid();
    state.inner.child = std::move(*child);
    // A URL is set so the test can see stop_runtime clear it.
    state.inner.runtime_url = "http://127.0.0.1:1/?desktop=1";
    return pid;
}

// Waits, with a deadline, until the child has ended, leaving it unreaped.
bool ended_unreaped(pid_t pid)
{
    for (int i = 0; i < 1000; ++i) {
        siginfo_t info {};
        // WNOWAIT reports the exit without reaping, so the child stays a zombie for stop_runtime
        // to reap. It polls up to 1000 times, 20 ms apart, about 20 s in all.
        if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

} // namespace

TEST(RuntimeStop, StoppingKillsAndReapsTheRecordedRuntimeAndKeepsTheLastError)
{
    struct Case {
        const char* name;
        std::vector<std::string> child; // empty: nothing running
        bool exits_by_itself;
    };
    std::vector<Case> cases = {
        { "a running runtime", { "sleep", "-1" }, false },
        { "a runtime that already ended, not yet waited for", { "exit", "0" }, true },
        { "nothing running", {}, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RuntimeWorld world;
        auto& state = world.state();
        pid_t pid = c.child.empty() ? 0 : record_child(state, c.child);
        if (c.exits_by_itself) {
            ASSERT_TRUE(ended_unreaped(pid));
        }
        store_runtime_error(state, "first");
        store_runtime_error(state, "second");
        stop_runtime(state);
        EXPECT_FALSE(state.inner.child);
        EXPECT_FALSE(state.inner.runtime_url);
        EXPECT_EQ(state.inner.last_error, "second") << "the later error wins and survives the stop";
        if (pid) {
            // process_gone is false for a zombie, so a true here proves the stop reaped the child.
            EXPECT_TRUE(process_gone(pid));
        }
        stop_runtime(state); // a second stop finds nothing and changes nothing
        EXPECT_FALSE(state.inner.child);
        EXPECT_EQ(state.inner.last_error, "second");
        // A successful try_lock shows stop_runtime did not leave inner_lock held.
        EXPECT_TRUE(state.inner_lock.try_lock()) << "the lock is free again";
        state.inner_lock.unlock();
    }
}
