#include "process/exec_plan.hpp"
#include "process/in_child.hpp"
#include "process/launch.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace quorvin::detail {

namespace {

// A descriptor below 3 would be overwritten when the child sets up its standard streams, which
// happens when the parent itself runs with a standard stream closed.
Result<UniqueFd> above_stdio(int fd)
{
    UniqueFd owned(fd);
    if (fd > STDERR_FILENO)
        return owned;
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved < 0)
        return failure(std::strerror(errno));
    return UniqueFd(moved);
}

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

// Both ends close-on-exec, so a child started by another thread at the same moment never holds
// them and keeps our reads from seeing end-of-file.
Result<Pipe> make_pipe()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return failure(std::strerror(errno));
    auto read = above_stdio(fds[0]);
    auto write = above_stdio(fds[1]);
    if (!read)
        return failure(read.error());
    if (!write)
        return failure(write.error());
    return Pipe { std::move(*read), std::move(*write) };
}

// Reads the child's report: end-of-file alone means exec succeeded and closed the pipe.
int exec_error(const UniqueFd& report)
{
    int error = 0;
    size_t got = 0;
    while (got < sizeof error) {
        ssize_t n = ::read(report.get(), reinterpret_cast<char*>(&error) + got, sizeof error - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += size_t(n);
    }
    return got == sizeof error ? error : 0;
}

} // namespace

Result<Launched> launch(const std::filesystem::path& program, const std::vector<std::string>& arguments,
    const ProcessOptions& options, Start start)
{
    ExecPlan plan(program, arguments, options);
    ChildSetup setup { &plan, {}, -1, options.lifetime == Lifetime::die_with_parent, ::getpid(), 0 };
    rlimit limit {};
    setup.fd_limit = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
        ? limit.rlim_cur
        : 65536;

    Launched launched;
    UniqueFd null_device;
    std::vector<UniqueFd> child_ends;
    auto connect = [&](int target, bool null, bool piped, bool child_reads) -> Result<void> {
        if (null) {
            if (!null_device) {
                int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
                if (fd < 0)
                    return failure(std::strerror(errno));
                auto opened = above_stdio(fd);
                if (!opened)
                    return failure(opened.error());
                null_device = std::move(*opened);
            }
            setup.redirections.source[target] = null_device.get();
        } else if (piped) {
            auto pipe = make_pipe();
            if (!pipe)
                return failure(pipe.error());
            setup.redirections.source[target] = child_reads ? pipe->read.get() : pipe->write.get();
            UniqueFd& ours = target == 0 ? launched.input : target == 1 ? launched.output : launched.error;
            ours = std::move(child_reads ? pipe->write : pipe->read);
            child_ends.push_back(std::move(child_reads ? pipe->read : pipe->write));
        }
        return {};
    };
    if (auto r = connect(0, options.stdin_mode == Input::null, options.stdin_mode == Input::text, true); !r)
        return failure(r.error());
    if (auto r = connect(1, options.stdout_mode == Output::null, options.stdout_mode == Output::capture, false); !r)
        return failure(r.error());
    if (auto r = connect(2, options.stderr_mode == Output::null, options.stderr_mode == Output::capture, false); !r)
        return failure(r.error());
    auto report = make_pipe();
    if (!report)
        return failure(report.error());
    setup.report_fd = report->write.get();

    // With every signal blocked across the fork, no handler of ours can run in the child before
    // it has reset them.
    sigset_t all, old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    pid_t pid = ::fork();
    if (pid == 0) {
        if (start == Start::detached)
            hand_over_child(setup);
        become_child(setup);
    }
    int fork_error = errno;
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (pid < 0)
        return failure(std::strerror(fork_error));

    launched.child = Child(pid);
    report->write.reset();
    child_ends.clear();
    null_device.reset();
    if (int error = exec_error(report->read)) {
        (void)launched.child.wait();
        return failure(std::strerror(error));
    }
    return launched;
}

} // namespace quorvin::detail

namespace quorvin {

Result<Child> spawn(const std::filesystem::path& program, const std::vector<std::string>& arguments,
    const ProcessOptions& options)
{
    // Nobody would read a captured stream or feed the text, and the child would block on a full
    // pipe: those modes belong to run().
    if (options.stdin_mode == Input::text || options.stdout_mode == Output::capture
        || options.stderr_mode == Output::capture)
        return failure("spawn cannot capture output or feed input text; use run");
    auto launched = detail::launch(program, arguments, options);
    if (!launched)
        return failure(launched.error());
    return std::move(launched->child);
}

Result<void> spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments,
    const ProcessOptions& options)
{
    if (options.stdin_mode == Input::text || options.stdout_mode == Output::capture
        || options.stderr_mode == Output::capture)
        return failure("spawn_detached cannot capture output or feed input text; use run");
    // Its parent is gone before it execs, so the parent-death signal would kill it at once.
    if (options.lifetime == Lifetime::die_with_parent)
        return failure("spawn_detached cannot tie a child to its parent's life");
    auto launched = detail::launch(program, arguments, options, detail::Start::detached);
    if (!launched)
        return failure(launched.error());
    // The middle process leaves at once; reaping it here keeps it from staying a zombie.
    (void)launched->child.wait();
    return {};
}

} // namespace quorvin
