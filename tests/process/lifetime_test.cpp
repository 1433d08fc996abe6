#include "process/process.hpp"

#include <charconv>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>

using namespace quorvin;

namespace {

// How a process of ours ended, waiting at most until the deadline; empty if it still runs.
std::optional<int> wait_with_deadline(pid_t pid, std::chrono::seconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        int raw = 0;
        pid_t r = waitpid(pid, &raw, WNOHANG);
        if (r == pid)
            return raw;
        if (r < 0 && errno != EINTR)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

} // namespace

TEST(ProcessLifetime, AChildBoundToItsParentDiesWhenTheParentIsKilled)
{
    // Orphans come to us instead of to init, so we can reap the grandchild and see its end.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    struct Case {
        const char* lifetime;
        bool survives;
    };
    for (const Case& c : { Case { "die_with_parent", false }, Case { "independent", true } }) {
        SCOPED_TRACE(c.lifetime);
        // The spawner kills itself once its child runs, leaving no chance to clean up.
        auto parent = run(QUORVIN_FAKE_SPAWNER, { c.lifetime, QUORVIN_FAKE_CHILD, "sleep", "-1" },
            { .stdout_mode = Output::capture }, std::chrono::seconds(60));
        ASSERT_TRUE(parent) << parent.error();
        ASSERT_FALSE(parent->timed_out);
        ASSERT_EQ(parent->status.signal, SIGKILL);
        int grandchild = 0;
        auto [end, error] = std::from_chars(parent->out.data(), parent->out.data() + parent->out.size(), grandchild);
        ASSERT_EQ(error, std::errc()) << parent->out;
        ASSERT_GT(grandchild, 0);

        auto ended = wait_with_deadline(grandchild, std::chrono::seconds(c.survives ? 1 : 30));
        if (c.survives) {
            EXPECT_FALSE(ended);
            kill(grandchild, SIGKILL);
            ended = wait_with_deadline(grandchild, std::chrono::seconds(30));
            ASSERT_TRUE(ended);
        } else {
            ASSERT_TRUE(ended) << "the child outlived its parent";
            EXPECT_TRUE(WIFSIGNALED(*ended));
            EXPECT_EQ(WTERMSIG(*ended), SIGKILL);
        }
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}
