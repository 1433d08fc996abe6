#pragma once

#include "process/exec_plan.hpp"

#include <sys/resource.h>
#include <sys/types.h>

namespace quorvin::detail {

// What the child does with its three standard descriptors: -1 leaves one as inherited,
// anything else is duplicated onto it.
struct Redirections {
    int source[3] = { -1, -1, -1 };
};

// Everything the forked child needs, prepared before the fork.
struct ChildSetup {
    const ExecPlan* plan;
    Redirections redirections;
    int report_fd;          // close-on-exec; the child writes its errno here when exec fails
    bool die_with_parent;
    pid_t parent;
    rlim_t fd_limit;        // for the fallback when close_range cannot mark descriptors
};

// Runs in the forked child: sets up the streams, the folder and the descriptors, then execs the
// program, or writes errno to report_fd and exits 127. Only async-signal-safe calls from the
// fork to exec: another thread of the parent may have held the allocator's lock at the fork.
[[noreturn]] void become_child(const ChildSetup& setup) noexcept;

// Forks once more and leaves at once, so the program is handed to init (or a subreaper) and
// nobody has to wait for it; the grandchild goes on as become_child does.
[[noreturn]] void hand_over_child(const ChildSetup& setup) noexcept;

} // namespace quorvin::detail
