#include "process/process.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/wait.h>

namespace quorvin {

namespace {

ExitStatus decode(int raw)
{
    ExitStatus status;
    if (WIFEXITED(raw)) {
        status.exited = true;
        status.code = WEXITSTATUS(raw);
    } else if (WIFSIGNALED(raw)) {
        status.signal = WTERMSIG(raw);
    }
    return status;
}

} // namespace

Child::Child(pid_t pid)
    : m_pid(pid)
{
}

Child::Child(Child&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1))
    , m_status(std::exchange(other.m_status, std::nullopt))
{
}

Child& Child::operator=(Child&& other) noexcept
{
    if (this != &other) {
        // The child this owner held must not be forgotten: it goes the way a destructor sends it.
        Child old(std::move(*this));
        m_pid = std::exchange(other.m_pid, -1);
        m_status = std::exchange(other.m_status, std::nullopt);
    }
    return *this;
}

Child::~Child()
{
    if (m_pid > 0 && !m_status) {
        (void)kill();
        (void)wait();
    }
}

Result<void> Child::kill()
{
    if (m_pid <= 0)
        return failure(std::strerror(ESRCH));
    // Once reaped, the process id is free for the system to give to another process.
    if (m_status)
        return {};
    if (::kill(m_pid, SIGKILL) != 0)
        return failure(std::strerror(errno));
    return {};
}

Result<ExitStatus> Child::wait()
{
    if (m_status)
        return *m_status;
    if (m_pid <= 0)
        return failure(std::strerror(ECHILD));
    int raw = 0;
    pid_t reaped;
    do
        reaped = ::waitpid(m_pid, &raw, 0);
    while (reaped < 0 && errno == EINTR);
    if (reaped < 0)
        return failure(std::strerror(errno));
    m_status = decode(raw);
    return *m_status;
}

} // namespace quorvin
