/*
 * Runs a helper child program, picked by the first word of its arguments, through the process
 * layer's run and spawn, and checks how its three standard streams are wired. Each test fills
 * ProcessOptions, calls run with a time limit and checks the Completed result: the captured text,
 * the exit status and the timed_out flag. Redirected points this test process's own descriptors at
 * files for a while, so that a child's inherited stream can be read back afterwards. The later
 * tests cover pipes filled far past their capacity, input the child never reads, a child killed at
 * its limit, and the options that spawn refuses.
 */
#include "process/process.hpp"
#include "temp_dir.hpp"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace quorvin;
using quorvin::testing::read_file;
using quorvin::testing::TempDir;
using namespace std::chrono_literals;

namespace {

// The path comes from a build-time macro, and every test in this file runs this one program.
const std::filesystem::path fake_child = QUORVIN_FAKE_CHILD;

// Points one of our own standard descriptors at a file while it lives, to see what a child with
// an inherited stream does with it.
class Redirected {
public:
    // The dup keeps the descriptor's current target so that the destructor can put it back.
    // O_CLOEXEC only affects the temporary descriptor, which is closed at once; dup2 never copies
    // close-on-exec, so fd itself stays inheritable by the child.
    Redirected(int fd, const std::filesystem::path& file, int flags)
        : m_fd(fd)
        , m_saved(dup(fd))
    {
        // The mode 0600 matters only when the caller passes O_CREAT, as the output test does.
        int target = open(file.c_str(), flags | O_CLOEXEC, 0600);
        dup2(target, fd);
        close(target);
    }
    // Restores the saved target into the same descriptor number and then drops the copy, so later
    // writes to fd go where they went before the object was built.
    ~Redirected()
    {
        dup2(m_saved, m_fd);
        close(m_saved);
    }

private:
    // The descriptor number being redirected, for example 0, 1 or 2.
    int m_fd;
    // A duplicate of fd's original target, kept open until the destructor restores it.
    int m_saved;
};

} // namespace

// Our own standard input is pointed at a file, so the inherit case has known content that it can
// echo.
TEST(ProcessStreams, StandardInputIsNullInheritedOrTheGivenText)
{
    TempDir dir;
    quorvin::testing::write_file(dir / "our-stdin", "what our own input holds");
    // 4 << 20 is 4 MiB, far beyond a pipe's buffer, so run has to keep feeding input while it
    // drains the output or both sides stall.
    std::string big(4 << 20, 'x');
    // Stamps a letter every 4093 bytes so that a dropped or reordered chunk changes the content
    // and not only the length: for example i = 4093 gives 4093 % 26 = 11, which is 'l'.
    for (size_t i = 0; i < big.size(); i += 4093)
        big[i] = char('a' + i % 26);
    struct Case {
        const char* name;
        Input mode;
        std::string text;
        std::string expected;
    };
    // The null and inherit cases carry the text "ignored", which shows that stdin_text is used
    // only in text mode. Empty text gives the child an immediate end of input.
    std::vector<Case> cases = {
        { "null", Input::null, "ignored", "" },
        { "inherit", Input::inherit, "ignored", "what our own input holds" },
        { "text", Input::text, "hello\nworld", "hello\nworld" },
        { "empty text", Input::text, "", "" },
        { "text larger than a pipe", Input::text, big, big },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built inside the loop, so standard input is restored at the end of each case.
        Redirected stdin_from_file(0, dir / "our-stdin", O_RDONLY);
        // The cat mode copies its input to its output, and that output is captured.
        auto done = run(fake_child, { "cat" },
            { .stdin_mode = c.mode, .stdin_text = c.text, .stdout_mode = Output::capture },
            std::chrono::seconds(60));
        ASSERT_TRUE(done) << done.error();
        EXPECT_FALSE(done->timed_out);
        // EXPECT_TRUE rather than EXPECT_EQ, so that a mismatch on megabytes of text prints only
        // the two sizes.
        EXPECT_TRUE(done->out == c.expected) << done->out.size() << " bytes instead of " << c.expected.size();
    }
}

// Captured text is compared with Completed.out and err. Inherited text is compared with the files
// our own descriptors 1 and 2 pointed at during the run.
TEST(ProcessStreams, OutputAndErrorAreDiscardedInheritedOrCaptured)
{
    struct Case {
        Output out_mode;
        Output err_mode;
        std::string captured_out, captured_err, inherited_out, inherited_err;
    };
    // Each row lists the expected text in this order: captured output, captured error, inherited
    // output, inherited error. For example, inherit plus null puts "to-out" in our own output file
    // and "to-err" nowhere.
    std::vector<Case> cases = {
        { Output::null, Output::null, "", "", "", "" },
        { Output::capture, Output::capture, "to-out", "to-err", "", "" },
        { Output::inherit, Output::capture, "", "to-err", "to-out", "" },
        { Output::capture, Output::inherit, "to-out", "", "", "to-err" },
        { Output::inherit, Output::null, "", "", "to-out", "" },
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i));
        // A fresh folder for each case, so the two files start empty.
        TempDir dir;
        // done needs a value before the inner block assigns it, and the block restores descriptors
        // 1 and 2 before any assertion prints, so test output never lands in the files being
        // checked.
        Result<Completed> done = failure("not run");
        {
            Redirected out(1, dir / "our-out", O_WRONLY | O_CREAT | O_TRUNC);
            Redirected err(2, dir / "our-err", O_WRONLY | O_CREAT | O_TRUNC);
            // The print mode writes its first word to output and its second to error, as the
            // expected rows show.
            done = run(fake_child, { "print", "to-out", "to-err" },
                { .stdout_mode = c.out_mode, .stderr_mode = c.err_mode }, std::chrono::seconds(30));
        }
        ASSERT_TRUE(done) << done.error();
        EXPECT_EQ(done->out, c.captured_out);
        EXPECT_EQ(done->err, c.captured_err);
        // read_file runs only after both redirections have ended and their descriptors have been
        // restored.
        EXPECT_EQ(read_file(dir / "our-out"), c.inherited_out);
        EXPECT_EQ(read_file(dir / "our-err"), c.inherited_err);
    }
}

TEST(ProcessStreams, AChildFillingBothPipesNeverDeadlocks)
{
    // The child fills standard error before it writes a byte of output: reading the streams one
    // after the other would leave both sides waiting for ever.
    const size_t size = 4 << 20;
    // flood writes size bytes of 'e' to error and then size bytes of 'o' to output, 4 MiB each.
    // Both pipes have to be drained at the same time.
    auto done = run(fake_child, { "flood", std::to_string(size) },
        { .stdout_mode = Output::capture, .stderr_mode = Output::capture }, std::chrono::seconds(60));
    ASSERT_TRUE(done) << done.error();
    EXPECT_FALSE(done->timed_out);
    // Besides the content, a clean exit shows that the child was never stalled into the time
    // limit.
    EXPECT_TRUE(done->status.success());
    EXPECT_EQ(done->out, std::string(size, 'o'));
    EXPECT_EQ(done->err, std::string(size, 'e'));
}

// The child exits with code 3 without reading 8 MiB of input. Writing into a pipe that has no
// reader raises SIGPIPE.
TEST(ProcessStreams, InputForAChildThatExitsUnreadNeitherKillsUsNorLeavesASignalBehind)
{
    sigset_t before;
    // Saves the signal mask so that the test can check that run leaves it as it found it.
    pthread_sigmask(SIG_SETMASK, nullptr, &before);
    // signal() sets SIGPIPE to its default action, which ends the process, and returns the
    // previous action. The test survives only if run itself keeps the signal from being delivered.
    ASSERT_EQ(signal(SIGPIPE, SIG_DFL), SIG_DFL) << "the default action, which would end this test";
    auto done = run(fake_child, { "exit", "3" },
        { .stdin_mode = Input::text, .stdin_text = std::string(8 << 20, 'x') }, std::chrono::seconds(30));
    ASSERT_TRUE(done) << done.error();
    EXPECT_TRUE(done->status.exited);
    EXPECT_EQ(done->status.code, 3);
    sigset_t after, pending;
    pthread_sigmask(SIG_SETMASK, nullptr, &after);
    // A SIGPIPE left blocked and pending would still end the process once it is unblocked, so none
    // may remain.
    sigpending(&pending);
    EXPECT_EQ(sigismember(&after, SIGPIPE), sigismember(&before, SIGPIPE)) << "the mask is restored";
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

// Each case checks both that the time-out happened and that run returned within 20 s, which also
// covers the kill and the reaping.
TEST(ProcessStreams, ATimeLimitKillsAndReapsAChildStillRunning)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        ProcessOptions options;
        std::chrono::milliseconds limit;
        bool timed_out;
    };
    // Only the children that never end get a short limit; one that ends gets plenty, so a slow
    // start on a loaded machine cannot turn it into a time-out.
    std::vector<Case> cases = {
        { "holding its output open", { "sleep", "-1" }, { .stdout_mode = Output::capture }, 300ms, true },
        { "with no pipes to watch", { "sleep", "-1" }, {}, 300ms, true },
        { "ending in time", { "exit", "5" }, { .stdout_mode = Output::capture }, 30s, false },
    };
    // The case with no pipes gives run no stream to wait on, so the limit must be enforced without
    // one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto started = std::chrono::steady_clock::now();
        auto done = run(fake_child, c.args, c.options, c.limit);
        ASSERT_TRUE(done) << done.error();
        EXPECT_EQ(done->timed_out, c.timed_out);
        if (c.timed_out) {
            // A child killed at the limit has no exit code, only the signal that ended it.
            EXPECT_FALSE(done->status.exited);
            EXPECT_EQ(done->status.signal, SIGKILL);
        } else {
            EXPECT_EQ(done->status.code, 5);
        }
        // The 20 s bound is far above the 300 ms limits, so only a run that waits for the child
        // instead of killing it fails here.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    }
}

// Each of these three options needs run to feed or drain a pipe, and spawn returns a failure for
// each one alone.
TEST(ProcessStreams, SpawnLeavesCapturedStreamsAndInputTextToRun)
{
    for (const ProcessOptions& options : {
             ProcessOptions { .stdin_mode = Input::text },
             ProcessOptions { .stdout_mode = Output::capture },
             ProcessOptions { .stderr_mode = Output::capture },
         }) {
        auto child = spawn(fake_child, { "exit", "0" }, options);
        // Only the failure is checked, not its text.
        EXPECT_FALSE(child);
    }
}
