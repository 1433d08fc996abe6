#include "process/exec_plan.hpp"
#include "process/launch.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace quorvin::detail {

namespace {

// What the child does with its three standard descriptors: -1 leaves one as inherited,
// anything else is duplicated onto it.
struct Redirections {
    int source[3] = { -1, -1, -1 };
};

struct ChildSetup {
    const ExecPlan* plan;
    Redirections redirections;
    int report_fd;          // close-on-exec; the child writes its errno here when exec fails
    bool die_with_parent;
    pid_t parent;
    rlim_t fd_limit;        // for the fallback when close_range cannot mark descriptors
};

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

[[noreturn]] void fail_in_child(int report_fd, int error) noexcept
{
    ssize_t written;
    do
        written = ::write(report_fd, &error, sizeof error);
    while (written < 0 && errno == EINTR);
    ::_exit(127);
}

void mark_all_close_on_exec(rlim_t limit) noexcept
{
    if (::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    // Kernels before 5.11 lack the flag; a plain loop is slower but async-signal-safe.
    for (rlim_t fd = STDERR_FILENO + 1; fd < limit; ++fd)
        ::fcntl(int(fd), F_SETFD, FD_CLOEXEC);
}

// Runs in the forked child. Only async-signal-safe calls from here to exec: another thread of
// the parent may have held the allocator's lock at the moment of the fork.
[[noreturn]] void become_child(const ChildSetup& setup) noexcept
{
    if (setup.die_with_parent) {
        // The signal follows the death of the thread that forked, so the caller must start such
        // a child from a thread that lives as long as the process (the main thread).
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
            fail_in_child(setup.report_fd, errno);
        // The parent may have died before the request took effect; then nobody would send it.
        if (::getppid() != setup.parent)
            ::_exit(127);
    }
    for (int target = 0; target < 3; ++target) {
        int source = setup.redirections.source[target];
        if (source >= 0 && ::dup2(source, target) < 0)
            fail_in_child(setup.report_fd, errno);
    }
    if (const char* cwd = setup.plan->working_directory(); cwd && ::chdir(cwd) != 0)
        fail_in_child(setup.report_fd, errno);
    mark_all_close_on_exec(setup.fd_limit);

    // Handlers are reset by exec anyway; ignored signals and the mask would be inherited, and a
    // program should not start with SIGPIPE ignored or signals blocked because we had them so.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal)
        if (signal != SIGKILL && signal != SIGSTOP)
            ::sigaction(signal, &default_action, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    // The PATH search of execvp: skip entries that do not hold the program, remember one that
    // is not executable, stop at any other error.
    int error = ENOENT;
    bool denied = false;
    for (char* const* candidate = setup.plan->candidates(); *candidate; ++candidate) {
        ::execve(*candidate, setup.plan->argv(), setup.plan->envp());
        error = errno;
        if (error == EACCES) {
            denied = true;
            continue;
        }
        if (error != ENOENT && error != ENOTDIR && error != ESTALE && error != ENODEV && error != ETIMEDOUT)
            fail_in_child(setup.report_fd, error);
    }
    fail_in_child(setup.report_fd, denied ? EACCES : error);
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
    const ProcessOptions& options)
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
    if (pid == 0)
        become_child(setup);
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

} // namespace quorvin
