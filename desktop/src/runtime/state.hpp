#pragma once

#include "process/process.hpp"

#include <mutex>
#include <optional>
#include <string>

namespace quorvin {

// What the supervisor knows about the one agent runtime process. Either idle (no child, no
// URL) or running (both set); last_error lives independently of both.
struct DesktopRuntimeInner {
    std::optional<Child> child;
    std::optional<std::string> runtime_url;
    std::optional<std::string> last_error;
};

// One per process, held as managed application state. Every read or write of inner goes
// through inner_lock, held only for the field accesses themselves: never across a launch, a
// wait, a connection attempt or a signal.
//
// A std::mutex has no "poisoned" state: a thread that throws while holding a lock_guard
// releases it on the way out, so every user can take the lock and no branch for an unusable
// lock exists here.
struct DesktopRuntimeState {
    std::mutex inner_lock;
    DesktopRuntimeInner inner;
};

} // namespace quorvin
