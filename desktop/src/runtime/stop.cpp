#include "runtime/runtime.hpp"

namespace quorvin {

void stop_runtime(DesktopRuntimeState& state)
{
    std::optional<Child> child;
    {
        std::lock_guard lock(state.inner_lock);
        state.inner.runtime_url.reset();
        child = std::exchange(state.inner.child, std::nullopt);
    }
    // Outside the lock, so a status request is never held up by a slow exit. A child already
    // waited for is not signalled: its process id may belong to someone else by now.
    if (child) {
        (void)child->kill();
        (void)child->wait();
    }
}

void store_runtime_error(DesktopRuntimeState& state, std::string message)
{
    std::lock_guard lock(state.inner_lock);
    state.inner.last_error = std::move(message);
}

} // namespace quorvin
