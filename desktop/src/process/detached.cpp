#include "process/exec_plan.hpp"
#include "process/fd.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvin {

namespace {

using detail::ExecPlan;
using detail::UniqueFd;

// Ours and the grandchild's descriptors must sit above the standard ones, which the grandchild
// overwrites when this process runs with one of them closed.
Result<UniqueFd> cloexec_above_stdio(int fd)
{
    if (fd < 0)
        return failure(std::strerror(errno));
    UniqueFd owned(fd);
    if (fd > STDERR_FILENO)
        return owned;
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved < 0)
        return failure(std::strerror(errno));
    return UniqueFd(moved);
}

struct Setup {
    const ExecPlan* plan;
    int stdin_source;  // -1: inherited
    int stdout_source;
    int stderr_source;
    int report_fd;     // close-on-exec; gets the errno of a failed start
    rlim_t fd_limit;
};

[[noreturn]] void report_and_exit(int report_fd, int error) noexcept
{
    while (::write(report_fd, &error, sizeof error) < 0 && errno == EINTR) { }
    ::_exit(127);
}

// From here to exec only async-signal-safe calls: another thread may have held the allocator's
// lock when we forked.
[[noreturn]] void become_program(const Setup& setup) noexcept
{
    const int sources[3] = { setup.stdin_source, setup.stdout_source, setup.stderr_source };
    for (int target = 0; target < 3; ++target)
        if (sources[target] >= 0 && ::dup2(sources[target], target) < 0)
            report_and_exit(setup.report_fd, errno);
    if (const char* cwd = setup.plan->working_directory(); cwd && ::chdir(cwd) != 0)
        report_and_exit(setup.report_fd, errno);
    if (::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
        for (rlim_t fd = STDERR_FILENO + 1; fd < setup.fd_limit; ++fd)
            ::fcntl(int(fd), F_SETFD, FD_CLOEXEC);

    // A program should not start with signals ignored or blocked because we had them so.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal)
        if (signal != SIGKILL && signal != SIGSTOP)
            ::sigaction(signal, &default_action, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    // execvp's rules for the search: skip entries without the program, remember one that is not
    // executable, stop at any other error.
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
            report_and_exit(setup.report_fd, error);
    }
    report_and_exit(setup.report_fd, denied ? EACCES : error);
}

// The middle process only forks and leaves at once, so the program is handed to init (or to a
// subreaper) and nobody has to wait for it.
[[noreturn]] void hand_over(const Setup& setup) noexcept
{
    pid_t pid = ::fork();
    if (pid == 0)
        become_program(setup);
    if (pid < 0)
        report_and_exit(setup.report_fd, errno);
    ::_exit(0);
}

// End-of-file alone means exec succeeded and closed the grandchild's copy of the pipe.
int start_error(const UniqueFd& report)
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

Result<void> spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments,
    const ProcessOptions& options)
{
    if (options.stdin_mode == Input::text || options.stdout_mode == Output::capture
        || options.stderr_mode == Output::capture)
        return failure("spawn_detached cannot capture output or feed input text; use run");
    // Its parent is gone before it execs, so the parent-death signal would kill it at once.
    if (options.lifetime == Lifetime::die_with_parent)
        return failure("spawn_detached cannot tie a child to its parent's life");

    ExecPlan plan(program, arguments, options);
    Setup setup { &plan, -1, -1, -1, -1, 65536 };
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        setup.fd_limit = limit.rlim_cur;

    UniqueFd null_device;
    if (options.stdin_mode == Input::null || options.stdout_mode == Output::null
        || options.stderr_mode == Output::null) {
        auto opened = cloexec_above_stdio(::open("/dev/null", O_RDWR | O_CLOEXEC));
        if (!opened)
            return failure(opened.error());
        null_device = std::move(*opened);
    }
    if (options.stdin_mode == Input::null)
        setup.stdin_source = null_device.get();
    if (options.stdout_mode == Output::null)
        setup.stdout_source = null_device.get();
    if (options.stderr_mode == Output::null)
        setup.stderr_source = null_device.get();

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return failure(std::strerror(errno));
    UniqueFd read_end(fds[0]);
    auto write_end = cloexec_above_stdio(fds[1]);
    if (!write_end)
        return failure(write_end.error());
    setup.report_fd = write_end->get();

    // With every signal blocked across the fork, no handler of ours runs in the copies.
    sigset_t all, old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    pid_t middle = ::fork();
    if (middle == 0)
        hand_over(setup);
    int fork_error = errno;
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (middle < 0)
        return failure(std::strerror(fork_error));

    write_end->reset();
    null_device.reset();
    int error = start_error(read_end);
    // The middle process leaves at once; reaping it here is what keeps it from staying a zombie.
    while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) { }
    if (error)
        return failure(std::strerror(error));
    return {};
}

} // namespace quorvin
