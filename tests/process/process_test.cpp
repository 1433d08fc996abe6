/*
 * Tests spawn, run and Child against the helper program: arguments arrive unchanged and untouched
 * by any shell, the child runs in the given or current folder, the environment is inherited with
 * overrides applied in order, start failures carry the system's error text, path searching follows
 * the parent's PATH, and kill, wait, moves and destruction never leave the child running or as a
 * zombie. run_ok wraps run with a 30-second limit and turns failures into test failures. Several
 * tests change process-wide state (environment, signal handler, timer, open descriptors) and put
 * it back before they end.
 */
#include "process/process.hpp"
#include "scoped_env.hpp"
#include "split.hpp"
#include "temp_dir.hpp"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

using namespace quorvin;
using quorvin::testing::ScopedEnv;
using quorvin::testing::split_nul;
using quorvin::testing::TempDir;

namespace {

const std::filesystem::path fake_child = QUORVIN_FAKE_CHILD;

// Captures both streams so tests can compare the child's output; other fields of options pass
// through unchanged.
ProcessOptions captured(ProcessOptions options = {})
{
    options.stdout_mode = Output::capture;
    options.stderr_mode = Output::capture;
    return options;
}

// Returns an empty Completed after recording a failure when run fails, so callers can compare
// fields without checking first; a timeout is recorded too, but the partial result is still
// returned.
Completed run_ok(const std::filesystem::path& program, const std::vector<std::string>& args,
    const ProcessOptions& options)
{
    auto done = run(program, args, options, std::chrono::seconds(30));
    EXPECT_TRUE(done) << (done ? "" : done.error());
    if (!done)
        return {};
    EXPECT_FALSE(done->timed_out);
    return *done;
}

} // namespace

TEST(Process, ArgumentsReachTheChildSeparatelyAndUntouchedByAnyShell)
{
    // Each list holds what a shell would split, quote, expand or glob; each must come back
    // exactly, including the empty argument and the line break.
    std::vector<std::vector<std::string>> cases = {
        {},
        { "" },
        { "two words", "'quoted'", "\"double\"" },
        { "$HOME", "`id`", "a;b", "x | y", "*", "~" },
        { "ünïcödé ✓", "line\nbreak", "--flag=value" },
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        // The word argv makes the helper print its own arguments; the expected list starts with
        // the program path, which it receives as its first argument.
        std::vector<std::string> full = { "argv" };
        full.insert(full.end(), args.begin(), args.end());
        auto done = run_ok(fake_child, full, captured());
        std::vector<std::string> expected = { fake_child.string() };
        expected.insert(expected.end(), full.begin(), full.end());
        EXPECT_EQ(split_nul(done.out), expected);
        EXPECT_TRUE(done.status.success());
    }
}

TEST(Process, TheChildRunsInTheGivenWorkingFolderOrOurs)
{
    TempDir dir;
    char ours[4096];
    ASSERT_TRUE(getcwd(ours, sizeof ours));
    struct Case {
        std::optional<std::filesystem::path> working_directory;
        std::string expected;
    };
    // Without a working folder the child inherits the test's own, read with getcwd above.
    for (const Case& c : { Case { std::nullopt, ours }, Case { dir.path(), dir.path().string() } }) {
        SCOPED_TRACE(c.expected);
        auto done = run_ok(fake_child, { "cwd" }, captured({ .working_directory = c.working_directory }));
        EXPECT_EQ(done.out, c.expected);
    }
}

TEST(Process, TheEnvironmentIsInheritedWithVariablesSetOverItInOrder)
{
    ScopedEnv inherited("QUORVIN_TEST_INHERITED", "from parent");
    ScopedEnv replaced("QUORVIN_TEST_REPLACED", "old");
    // NEW_A is set twice and REPLACED over an inherited value: each name must appear once with its
    // last value, placed where it was first mentioned, so NEW_A comes after NEW_B and before
    // EMPTY.
    auto done = run_ok(fake_child, { "env" },
        captured({ .environment = {
                       { "QUORVIN_TEST_NEW_B", "b" },
                       { "QUORVIN_TEST_REPLACED", "new" },
                       { "QUORVIN_TEST_NEW_A", "first" },
                       { "QUORVIN_TEST_EMPTY", "" },
                       { "QUORVIN_TEST_NEW_A", "second" },
                   } }));
    auto env = split_nul(done.out);
    auto count = [&](const std::string& prefix) {
        return std::count_if(env.begin(), env.end(), [&](const std::string& e) { return e.starts_with(prefix); });
    };
    auto position = [&](const std::string& entry) { return std::find(env.begin(), env.end(), entry) - env.begin(); };
    // Counting by prefix such as "NAME=" catches an entry with any value, so a count of one proves
    // no duplicate was left.
    EXPECT_EQ(count("QUORVIN_TEST_INHERITED=from parent"), 1);
    EXPECT_EQ(count("QUORVIN_TEST_REPLACED="), 1);
    EXPECT_EQ(count("QUORVIN_TEST_REPLACED=new"), 1);
    EXPECT_EQ(count("QUORVIN_TEST_EMPTY="), 1);
    EXPECT_EQ(count("QUORVIN_TEST_NEW_A="), 1);
    EXPECT_EQ(count("QUORVIN_TEST_NEW_A=second"), 1);
    EXPECT_LT(position("QUORVIN_TEST_NEW_B=b"), position("QUORVIN_TEST_NEW_A=second"));
    EXPECT_LT(position("QUORVIN_TEST_NEW_A=second"), position("QUORVIN_TEST_EMPTY="));
    EXPECT_EQ(std::getenv("QUORVIN_TEST_NEW_B"), nullptr) << "our own environment must not change";
}

TEST(Process, AFailureToStartIsTheSystemsTextAndANonZeroExitIsNot)
{
    TempDir dir;
    quorvin::testing::write_file(dir / "not-executable", "#!/bin/sh\nexit 0\n");
    quorvin::testing::write_file(dir / "a-file", "");
    quorvin::testing::write_file(dir / "no-interpreter", "#!/nonexistent/interpreter\n");
    std::filesystem::permissions(dir / "no-interpreter", std::filesystem::perms::owner_all);
    struct Case {
        std::filesystem::path program;
        std::vector<std::string> args;
        ProcessOptions options;
        std::optional<std::string> error; // empty: started
        int exit_code = 0;
    };
    // A failure before the program runs must come back from spawn as strerror text, while an exit
    // code, even 127, is an ordinary status; a script whose interpreter is missing gives ENOENT,
    // as execve reports it.
    std::vector<Case> cases = {
        { dir / "missing", {}, {}, std::strerror(ENOENT) },
        { dir / "not-executable", {}, {}, std::strerror(EACCES) },
        { dir.path(), {}, {}, std::strerror(EACCES) },
        { dir / "a-file" / "below", {}, {}, std::strerror(ENOTDIR) },
        { dir / "no-interpreter", {}, {}, std::strerror(ENOENT) },
        { "", {}, {}, std::strerror(ENOENT) },
        { "fake_child", { "exit", "0" }, {}, std::strerror(ENOENT) }, // no PATH search by default
        { fake_child, { "exit", "0" }, { .working_directory = dir / "missing" }, std::strerror(ENOENT) },
        { fake_child, { "exit", "0" }, { .working_directory = dir / "a-file" }, std::strerror(ENOTDIR) },
        { fake_child, { "exit", "0" }, {}, std::nullopt, 0 },
        { fake_child, { "exit", "3" }, {}, std::nullopt, 3 },
        { fake_child, { "exit", "127" }, {}, std::nullopt, 127 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program.string() + " " + ::testing::PrintToString(c.args));
        // spawn only starts the program; its exit code arrives through wait.
        auto child = spawn(c.program, c.args, c.options);
        if (c.error) {
            ASSERT_FALSE(child);
            EXPECT_EQ(child.error(), *c.error);
            continue;
        }
        ASSERT_TRUE(child) << child.error();
        auto status = child->wait();
        ASSERT_TRUE(status) << status.error();
        EXPECT_TRUE(status->exited);
        EXPECT_EQ(status->code, c.exit_code);
    }
}

TEST(Process, SearchingPathFollowsTheParentsPathLikeExecvp)
{
    TempDir dir;
    auto bin = dir / "bin";
    std::filesystem::create_directories(bin);
    // The probe in bin is a link to the helper; blocked and only-blocked hold non-executable files
    // of the same name.
    std::filesystem::create_symlink(fake_child, bin / "quorvin-probe");
    auto blocked = dir / "blocked";
    quorvin::testing::write_file(blocked / "quorvin-probe", "not a program");
    quorvin::testing::write_file(dir / "only-blocked" / "quorvin-probe", "not a program");
    struct Case {
        std::string path;
        std::optional<std::string> error;
    };
    // A non-executable match with no later success reports EACCES rather than ENOENT, as execvp
    // does; a PATH of missing folders alone reports ENOENT.
    std::vector<Case> cases = {
        { (dir / "missing").string() + ":" + bin.string(), std::nullopt },
        { blocked.string() + ":" + bin.string(), std::nullopt }, // a non-executable entry is skipped
        { (dir / "only-blocked").string(), std::strerror(EACCES) },
        { (dir / "missing").string(), std::strerror(ENOENT) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The test's own PATH is set for this case and restored by ScopedEnv at the end of each
        // iteration.
        ScopedEnv path("PATH", c.path.c_str());
        // The child's own PATH does not steer the search, as with execvp.
        auto done = run("quorvin-probe", { "print", "found", "" },
            captured({ .environment = { { "PATH", "/nonexistent" } }, .lookup = Lookup::search_path }),
            std::chrono::seconds(30));
        if (c.error) {
            ASSERT_FALSE(done);
            EXPECT_EQ(done.error(), *c.error);
        } else {
            ASSERT_TRUE(done) << done.error();
            EXPECT_EQ(done->out, "found");
        }
    }
}

TEST(Process, KillEndsARunningChildAndIsNotSentOnceItWasWaitedFor)
{
    // A child killed while running must report a signal, not an exit, and count as waited for
    // afterwards.
    auto child = spawn(fake_child, { "sleep", "-1" }, {});
    ASSERT_TRUE(child) << child.error();
    EXPECT_TRUE(child->kill());
    auto status = child->wait();
    ASSERT_TRUE(status) << status.error();
    EXPECT_FALSE(status->exited);
    EXPECT_EQ(status->signal, SIGKILL);
    EXPECT_TRUE(child->waited());

    auto ended = spawn(fake_child, { "exit", "4" }, {});
    ASSERT_TRUE(ended) << ended.error();
    ASSERT_TRUE(ended->wait());
    EXPECT_TRUE(ended->kill()) << "a reaped child is not signalled, and that is no error";
    // The second wait must return the status kept from the first instead of failing on a process
    // that is already reaped.
    auto again = ended->wait();
    ASSERT_TRUE(again) << again.error();
    EXPECT_TRUE(again->exited);
    EXPECT_EQ(again->code, 4);

    // A default-constructed Child owns no process, so both kill and wait report failure.
    Child empty;
    EXPECT_FALSE(empty.kill());
    EXPECT_FALSE(empty.wait());
}

namespace {
// Counts deliveries of SIGALRM; volatile sig_atomic_t keeps the handler's writes visible to the
// test.
volatile sig_atomic_t alarms = 0;
void count_alarm(int) { alarms = alarms + 1; }
} // namespace

TEST(Process, WaitingRetriesWhenASignalInterruptsIt)
{
    // A handler without SA_RESTART makes waitpid fail with EINTR at every tick.
    struct sigaction action {}, old {};
    action.sa_handler = count_alarm;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGALRM, &action, &old), 0);
    alarms = 0;
    // Fires every 20 ms until stopped, so a wait on a sleeping child is interrupted repeatedly.
    itimerval tick { { 0, 20'000 }, { 0, 20'000 } };
    setitimer(ITIMER_REAL, &tick, nullptr);
    auto child = spawn(fake_child, { "sleep", "500" }, {});
    // A failed spawn still falls through, so the timer and handler are restored before any
    // assertion can return early.
    auto status = child ? child->wait() : Result<ExitStatus>(failure(child.error()));
    itimerval stop {};
    setitimer(ITIMER_REAL, &stop, nullptr);
    sigaction(SIGALRM, &old, nullptr);
    ASSERT_TRUE(status) << status.error();
    EXPECT_TRUE(status->success());
    EXPECT_GT(alarms, 1) << "the wait was never interrupted, so this proved nothing";
}

TEST(Process, DescriptorsNotMeantForTheChildAreClosed)
{
    // Opened the careless way, without close-on-exec, as a library might.
    int leaky = open("/dev/null", O_RDONLY);
    ASSERT_GE(leaky, 0);
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    // Only 0, 1 and 2 may reach the child, although leaky and both pipe ends are open here without
    // close-on-exec.
    auto done = run_ok(fake_child, { "fds" }, captured());
    close(leaky);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    EXPECT_EQ(done.out, "0\n1\n2\n");
}

TEST(Process, AnOwnerThatGoesKillsAndReapsItsChild)
{
    pid_t pid;
    {
        // Moving out must leave the source with pid -1 and hand the child to moved; leaving the
        // block destroys moved, which must kill and reap the child.
        auto child = spawn(fake_child, { "sleep", "-1" }, {});
        ASSERT_TRUE(child) << child.error();
        pid = child->pid();
        Child moved = std::move(*child);
        EXPECT_EQ(child->pid(), -1);
        EXPECT_EQ(moved.pid(), pid);
        EXPECT_EQ(kill(pid, 0), 0);
    }
    // Reaped, not a zombie: the id no longer names a process of ours.
    EXPECT_EQ(kill(pid, 0), -1);
    // ESRCH shows no zombie remains, since a zombie still answers kill(pid, 0).
    EXPECT_EQ(errno, ESRCH);

    auto first = spawn(fake_child, { "sleep", "-1" }, {});
    auto second = spawn(fake_child, { "exit", "0" }, {});
    ASSERT_TRUE(first && second);
    // Move-assigning over first must kill and reap the sleeping child it held before taking the
    // one from second.
    pid_t replaced = first->pid();
    *first = std::move(*second);
    EXPECT_EQ(kill(replaced, 0), -1) << "assigning over an owner must not forget its child";
}
