#include "process/in_child.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace quorvin::detail {

namespace {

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

} // namespace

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

[[noreturn]] void hand_over_child(const ChildSetup& setup) noexcept
{
    pid_t pid = ::fork();
    if (pid == 0)
        become_child(setup);
    if (pid < 0)
        fail_in_child(setup.report_fd, errno);
    ::_exit(0);
}

} // namespace quorvin::detail
