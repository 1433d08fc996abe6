#include "process/launch.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/wait.h>
#include <thread>

namespace quorvin {

namespace {

using Clock = std::chrono::steady_clock;

// Writing to a pipe whose reader has gone raises SIGPIPE, which would end the whole shell when
// a tool exits without reading its input. The signal is blocked for this thread only while we
// feed the child (a pipe's SIGPIPE goes to the writing thread), and one raised by our write is
// taken back out of the pending set before the old mask returns, so EPIPE is all we see.
// Process-wide ignoring would be simpler but races with every other thread's settings.
class SigpipeBlocked {
public:
    SigpipeBlocked()
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &m_pipe, &m_old);
        sigset_t pending;
        ::sigpending(&pending);
        m_was_pending = sigismember(&pending, SIGPIPE) == 1;
    }
    ~SigpipeBlocked()
    {
        sigset_t pending;
        ::sigpending(&pending);
        if (!m_was_pending && sigismember(&pending, SIGPIPE) == 1) {
            timespec no_wait {};
            while (::sigtimedwait(&m_pipe, nullptr, &no_wait) < 0 && errno == EINTR) { }
        }
        ::pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    SigpipeBlocked(const SigpipeBlocked&) = delete;
    SigpipeBlocked& operator=(const SigpipeBlocked&) = delete;

private:
    sigset_t m_pipe;
    sigset_t m_old;
    bool m_was_pending = false;
};

int poll_timeout(std::optional<Clock::time_point> deadline)
{
    if (!deadline)
        return -1;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    return left <= 0 ? 0 : int(std::min<long long>(left, 60'000));
}

void read_some(detail::UniqueFd& fd, std::string& into)
{
    char buffer[65536];
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n > 0)
        into.append(buffer, size_t(n));
    else if (n == 0 || (errno != EINTR && errno != EAGAIN))
        fd.reset();
}

// Feeds standard input and drains both captured streams in one poll loop, so a child blocked on
// a full pipe never waits for us while we wait on another. False when the deadline came first.
Result<bool> exchange(detail::Launched& child, std::string_view text, std::string& out, std::string& err,
    std::optional<Clock::time_point> deadline)
{
    size_t written = 0;
    if (child.input && text.empty())
        child.input.reset();
    if (child.input)
        ::fcntl(child.input.get(), F_SETFL, ::fcntl(child.input.get(), F_GETFL) | O_NONBLOCK);
    SigpipeBlocked sigpipe_blocked;
    while (child.input || child.output || child.error) {
        if (deadline && Clock::now() >= *deadline)
            return false;
        pollfd fds[3];
        nfds_t count = 0;
        if (child.input)
            fds[count++] = { child.input.get(), POLLOUT, 0 };
        if (child.output)
            fds[count++] = { child.output.get(), POLLIN, 0 };
        if (child.error)
            fds[count++] = { child.error.get(), POLLIN, 0 };
        int ready = ::poll(fds, count, poll_timeout(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return failure(std::strerror(errno));
        for (nfds_t i = 0; i < count; ++i) {
            if (!fds[i].revents)
                continue;
            if (fds[i].fd == child.output.get())
                read_some(child.output, out);
            else if (fds[i].fd == child.error.get())
                read_some(child.error, err);
            else {
                size_t chunk = std::min<size_t>(text.size() - written, 65536);
                ssize_t n = ::write(child.input.get(), text.data() + written, chunk);
                if (n > 0)
                    written += size_t(n);
                // EPIPE: the child has closed its input or ended; what it did not read is dropped.
                if ((n < 0 && errno != EINTR && errno != EAGAIN) || written == text.size())
                    child.input.reset();
            }
        }
    }
    return true;
}

// Peeks at the child's end without reaping it, so that Child::wait still records the status.
bool ended_by(const Child& child, Clock::time_point deadline)
{
    while (true) {
        siginfo_t info {};
        int r = ::waitid(P_PID, id_t(child.pid()), &info, WEXITED | WNOHANG | WNOWAIT);
        if (r == 0 && info.si_pid == child.pid())
            return true;
        if (r < 0 && errno != EINTR)
            return true; // nothing left to wait for: the blocking wait will say why
        auto now = Clock::now();
        if (now >= deadline)
            return false;
        std::this_thread::sleep_for(std::min<Clock::duration>(deadline - now, std::chrono::milliseconds(5)));
    }
}

} // namespace

Result<Completed> run(const std::filesystem::path& program, const std::vector<std::string>& arguments,
    const ProcessOptions& options, std::optional<std::chrono::milliseconds> time_limit)
{
    std::optional<Clock::time_point> deadline;
    if (time_limit)
        deadline = Clock::now() + *time_limit;
    auto launched = detail::launch(program, arguments, options);
    if (!launched)
        return failure(launched.error());

    Completed completed;
    auto finished = exchange(*launched, options.stdin_text, completed.out, completed.err, deadline);
    if (!finished)
        return failure(finished.error()); // the owner kills and reaps the child
    if (!*finished || (deadline && !ended_by(launched->child, *deadline))) {
        (void)launched->child.kill();
        completed.timed_out = true;
    }
    auto status = launched->child.wait();
    if (!status)
        return failure(status.error());
    completed.status = *status;
    return completed;
}

} // namespace quorvin
