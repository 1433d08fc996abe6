/*
 * A fake shell starts the runtime, prints the runtime's pid and is then killed by SIGKILL, so none
 * of its own cleanup runs. The test checks that the orphaned runtime then ended by SIGKILL as well
 * instead of staying alive.
 */
#include "world.hpp"

#include "process/process.hpp"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>

using namespace quorvin;
using namespace quorvin::testing;

TEST(RuntimeOrphan, TheRuntimeDiesWithAShellThatDiesWithoutCleaningUp)
{
    // The orphaned runtime comes to us instead of to init, so we can see how it ended.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    RuntimeWorld world;
    world.install_runtime("record RECORD\nlisten\n");
    auto shell = run(QUORVIN_FAKE_SHELL, { world.home().string(), world.resources().string() },
        { .stdout_mode = Output::capture, .stderr_mode = Output::capture }, std::chrono::seconds(60));
    ASSERT_TRUE(shell) << shell.error();
    ASSERT_FALSE(shell->timed_out) << shell->err;
    // SIGKILL shows that the shell ended without running any cleanup of its own.
    ASSERT_EQ(shell->status.signal, SIGKILL) << shell->err;
    // The shell's whole captured output is the runtime's pid.
    pid_t runtime = std::stoi(shell->out);
    EXPECT_EQ(runtime, world.record().pid);

    std::optional<int> ended;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // As subreaper, this process receives the orphan's exit. The loop polls without blocking every
    // 20 ms for up to 30 s.
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        int raw = 0;
        if (waitpid(runtime, &raw, WNOHANG) == runtime)
            ended = raw;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Kills and reaps a runtime that is still alive, so a failing test leaves no process behind.
    if (!ended) {
        kill(runtime, SIGKILL);
        waitpid(runtime, nullptr, 0);
    }
    // Turns subreaping off before the assertions, which may return early.
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    ASSERT_TRUE(ended) << "the runtime outlived the shell";
    EXPECT_TRUE(WIFSIGNALED(*ended));
    EXPECT_EQ(WTERMSIG(*ended), SIGKILL);
}
