/*
 * Tests spawn_detached: the call must return while the started program still runs, leave no child
 * or zombie of the test process behind, hand the program its arguments, working folder,
 * environment and the caller's streams, and report a failure to start with the system's text for
 * errno. Most tests end by checking no_children, so each relies on the process having no other
 * children when it begins. run_detached_on_pipes swaps stdout and stderr for pipes around the
 * call, so output of a program that is no longer our child can still be collected; end-of-file on
 * both pipes is taken as the sign that it ended.
 */
#include "process/process.hpp"
#include "temp_dir.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace quorvin;
using quorvin::testing::read_file;
using quorvin::testing::TempDir;
using quorvin::testing::write_file;

namespace {

// Path of the helper program, a macro given when the tests are built; each test runs it with a
// command word such as argv, print, cwd, env, sleep or exit as its first argument.
const std::filesystem::path fake_child = QUORVIN_FAKE_CHILD;
// Upper bound for every wait in this file, so that a hang fails the test instead of blocking it
// for ever.
constexpr auto deadline = std::chrono::seconds(30);

// True when this process has no child at all, running or zombie.
bool no_children()
{
    // With WNOHANG, waitpid returns 0 while a running child exists and -1 with ECHILD only when
    // there is none; a zombie is reaped by this call and still makes it return false.
    return waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

// Writes the script and makes it runnable by its owner only; perms::owner_all replaces the whole
// mode rather than adding to it.
std::filesystem::path executable(const std::filesystem::path& path, const std::string& text)
{
    write_file(path, text);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

// The parent process id of a running process, from /proc.
pid_t parent_of(pid_t pid)
{
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    // The name in parentheses may hold blanks; the fields after it are fixed.
    auto close = stat.rfind(')');
    // An empty or malformed text has no closing parenthesis and yields -1.
    if (close == std::string::npos)
        return -1;
    char state = 0;
    int parent = -1;
    // After the closing parenthesis come the one-letter state and then the parent id, so ") S
    // 1234" gives 1234; if the scan fails, parent stays -1.
    std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent);
    return parent;
}

// What run_detached_on_pipes collected from the program's two inherited streams.
struct Streams {
    std::string out;
    std::string err;
    bool complete = false; // both reached end-of-file before the deadline
};

// Starts the program detached while our stdout and stderr are pipes, so that it inherits them,
// and reads both until every writer is gone: the detached program has ended by then.
Result<Streams> run_detached_on_pipes(const std::filesystem::path& program,
    const std::vector<std::string>& arguments, ProcessOptions options)
{
    int out[2], err[2];
    // Close-on-exec keeps the four pipe ends themselves from leaking into the program; dup2 clears
    // that flag on the copies at descriptors 1 and 2, which are the only ones it should inherit.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        return failure(std::strerror(errno));
    // Pending buffered text of the test goes to the real streams now, not into the pipes after the
    // swap.
    std::fflush(stdout);
    std::fflush(stderr);
    int saved_out = dup(STDOUT_FILENO), saved_err = dup(STDERR_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    auto started = spawn_detached(program, arguments, options);
    // Restored at once, whether or not the start succeeded, so later test output goes to the real
    // streams.
    dup2(saved_out, STDOUT_FILENO);
    dup2(saved_err, STDERR_FILENO);
    close(saved_out);
    close(saved_err);
    // Our copies of the write ends must close, or end-of-file would never arrive: afterwards only
    // copies the program inherited keep the pipes open.
    close(out[1]);
    close(err[1]);

    Streams streams;
    pollfd fds[2] = { { out[0], POLLIN, 0 }, { err[0], POLLIN, 0 } };
    std::string* sinks[2] = { &streams.out, &streams.err };
    int open_ends = 2;
    auto until = std::chrono::steady_clock::now() + deadline;
    // Reading stops at end-of-file on both pipes, at the deadline, or at once when the start
    // failed; poll wakes at least every second so the deadline is checked.
    while (started && open_ends > 0 && std::chrono::steady_clock::now() < until) {
        // An interrupted poll is retried; any other poll error abandons reading and leaves
        // complete false.
        if (poll(fds, 2, 1000) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            // A pipe that reached end-of-file has its descriptor set to -1, which poll ignores, so
            // it is not read again.
            if (fds[i].fd < 0 || !fds[i].revents)
                continue;
            char buffer[4096];
            // A hang-up with no data left makes read return 0, counted as end-of-file; a read
            // error counts the same way.
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, size_t(n));
            } else {
                fds[i].fd = -1;
                --open_ends;
            }
        }
    }
    // True only when every writer of both pipes is gone before the deadline.
    streams.complete = open_ends == 0;
    close(out[0]);
    close(err[0]);
    // A failed start is reported only after the read ends are closed, so that path leaks no
    // descriptor.
    if (!started)
        return failure(started.error());
    return streams;
}

} // namespace

TEST(SpawnDetached, ReturnsWhileTheProgramRunsAndLeavesNoChildBehind)
{
    // The program reports its own id and then runs until it is killed: a caller that waited
    // for it would never return.
    TempDir dir;
    auto pid_file = dir / "pid";
    // The script writes its id under a temporary name and renames it, so the reader never sees a
    // half-written number; exec keeps that id for the helper, which then sleeps until killed.
    auto program = executable(dir / "lingers",
        "#!/bin/sh\necho $$ > '" + pid_file.string() + ".new'\nmv '" + pid_file.string() + ".new' '"
            + pid_file.string() + "'\nexec '" + fake_child.string() + "' sleep -1\n");
    // Checked first, since the later no_children check proves nothing if the test process already
    // had a child.
    ASSERT_TRUE(no_children());

    // Run on another thread so that a call that waited for the program makes wait_for time out
    // instead of hanging the test.
    auto call = std::async(std::launch::async, [&] { return spawn_detached(program, {}, {}); });
    bool returned = call.wait_for(deadline) == std::future_status::ready;
    EXPECT_TRUE(returned) << "spawn_detached waited for the program";
    EXPECT_TRUE(no_children()) << "the middle process or the program stayed a child of ours";

    pid_t pid = 0;
    // Polls every 20 ms until the file holds a positive number; atoi gives 0 while the text is
    // empty.
    for (auto until = std::chrono::steady_clock::now() + deadline;
         pid <= 0 && std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(std::chrono::milliseconds(20)))
        pid = std::atoi(read_file(pid_file).c_str());
    ASSERT_GT(pid, 0) << "the program never ran";
    EXPECT_EQ(kill(pid, 0), 0) << "the program is not running";
    // A parent other than the test process shows the program was detached, not merely left
    // unreaped.
    EXPECT_NE(parent_of(pid), getpid());
    // Nothing else would end the program; call.get then collects the result of a call that has
    // already returned.
    kill(pid, SIGKILL);
    auto started = call.get();
    EXPECT_TRUE(started) << started.error();
}

TEST(SpawnDetached, GivesTheProgramItsArgumentsFolderEnvironmentAndOurStreams)
{
    TempDir dir;
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        ProcessOptions options;
        std::string out;
        std::string err;
    };
    using namespace std::string_literals;
    // Both streams inherited, so the pipes set up by run_detached_on_pipes receive the program's
    // output.
    const ProcessOptions inherit { .stdout_mode = Output::inherit, .stderr_mode = Output::inherit };
    // The first case expects the program path and then each argument with a NUL after it, so the
    // empty argument shows as two NULs in a row; the last case, with default options, expects
    // nothing to reach our streams although the program prints.
    const Case cases[] = {
        { "arguments stay separate", { "argv", "a b", "", "-c" }, inherit,
            fake_child.string() + "\0argv\0a b\0\0-c\0"s, "" },
        { "both streams inherited", { "print", "to out", "to err" }, inherit, "to out", "to err" },
        { "working folder", { "cwd" },
            { .working_directory = dir.path(), .stdout_mode = Output::inherit }, dir.path().string(), "" },
        { "null streams", { "print", "to out", "to err" }, {}, "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto streams = run_detached_on_pipes(fake_child, c.arguments, c.options);
        ASSERT_TRUE(streams) << streams.error();
        EXPECT_TRUE(streams->complete) << "the program did not end in time";
        EXPECT_EQ(streams->out, c.out);
        EXPECT_EQ(streams->err, c.err);
        EXPECT_TRUE(no_children());
    }

    // The variable given in options must appear in the program's environment listing; the trailing
    // NUL keeps a longer value from matching.
    auto env = run_detached_on_pipes(fake_child, { "env" },
        { .environment = { { "QUORVIN_DETACHED", "set over" } }, .stdout_mode = Output::inherit });
    ASSERT_TRUE(env) << env.error();
    EXPECT_NE(env->out.find(std::string("QUORVIN_DETACHED=set over") + '\0'), std::string::npos);
}

TEST(SpawnDetached, ReportsAProgramThatCannotStartWithTheSystemsErrorText)
{
    TempDir dir;
    write_file(dir / "plain", "not a program");
    write_file(dir / "file", "");
    std::filesystem::create_directory(dir / "folder");
    struct Case {
        const char* name;
        std::filesystem::path program;
        ProcessOptions options;
        int error;
    };
    // Each case must leave no process behind and report exactly strerror of the listed errno, for
    // example EACCES for a folder given as the program.
    const Case cases[] = {
        { "missing program", dir / "missing", {}, ENOENT },
        { "not executable", dir / "plain", {}, EACCES },
        { "a folder", dir / "folder", {}, EACCES },
        { "bare name not on the search path", "quorvin-no-such-tool", { .lookup = Lookup::search_path }, ENOENT },
        { "missing working folder", fake_child, { .working_directory = dir / "gone" }, ENOENT },
        { "working folder under a file", fake_child, { .working_directory = dir / "file" / "sub" }, ENOTDIR },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto started = spawn_detached(c.program, { "exit", "0" }, c.options);
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error(), std::strerror(c.error));
        EXPECT_TRUE(no_children());
    }
}

TEST(SpawnDetached, RefusesWhatOnlyAWaitingCallerCouldServe)
{
    struct Case {
        const char* name;
        ProcessOptions options;
    };
    // Each option needs a caller that stays to read output, feed input or remain the parent, so
    // every case must be refused.
    const Case cases[] = {
        { "captured output", { .stdout_mode = Output::capture } },
        { "captured errors", { .stderr_mode = Output::capture } },
        { "input text", { .stdin_mode = Input::text, .stdin_text = "x" } },
        // Its parent is gone at once, so it would be killed before it ran.
        { "dying with its parent", { .lifetime = Lifetime::die_with_parent } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto started = spawn_detached(fake_child, { "exit", "0" }, c.options);
        EXPECT_FALSE(started);
        EXPECT_TRUE(no_children());
    }
}
