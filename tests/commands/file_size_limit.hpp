#pragma once

#include <csignal>
#include <sys/resource.h>

namespace quorvin::testing {

// A full disk, as far as one process can tell: writes past limit bytes fail with EFBIG, even as
// root. The signal that would end the process is ignored meanwhile; children inherit both.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit lower = m_old;
        lower.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &lower);
        m_old_handler = std::signal(SIGXFSZ, SIG_IGN);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_old_handler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_old {};
    void (*m_old_handler)(int) = nullptr;
};

} // namespace quorvin::testing
