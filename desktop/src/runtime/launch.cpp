#include "platform/tools.hpp"
#include "runtime/layout.hpp"
#include "runtime/runtime.hpp"
#include "settings/keychain.hpp"
#include "settings/settings.hpp"
#include "text/text.hpp"
#include "webshell/app.hpp"

#include <sys/stat.h>

namespace quorvin {

namespace {

// Existence only, following links: the kind of file and its permissions are exec's business.
bool has_status(const std::filesystem::path& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

} // namespace

Result<std::string> start_runtime(webshell::App& app, DesktopRuntimeState& state, const ReadinessWait& readiness)
{
    auto settings = read_settings(app);
    if (!settings)
        return failure(settings.error());
    return launch_runtime(app, state, *settings, readiness);
}

Result<std::string> launch_runtime(webshell::App& app, DesktopRuntimeState& state,
    const DesktopAgentSettings& settings, const ReadinessWait& readiness)
{
    if (settings.data_root) {
        std::error_code error;
        std::filesystem::create_directories(*settings.data_root, error);
        if (error)
            return failure(error.message());
    }
    auto resource_dir = app.resource_dir();
    if (!resource_dir)
        return failure(resource_dir.error());
    auto layout = runtime_layout(*resource_dir);
    if (!has_status(layout.node))
        return failure("Desktop runtime node binary missing at " + path_string(layout.node));
    if (!has_status(layout.server))
        return failure("Desktop runtime server missing at " + path_string(layout.server));
    auto port = free_loopback_port();
    if (!port)
        return failure(port.error());

    auto environment = runtime_environment(*port, settings);
    if (settings.provider != provider_codex) {
        auto key = read_openrouter_key(platform_tools(app).keychain);
        if (!key)
            return failure(key.error());
        if (*key)
            environment.emplace_back("OPENROUTER_API_KEY", std::move(**key));
    }
    // Killed by the kernel if the shell dies without closing its window, so a runtime never
    // outlives us holding its port and data root. The signal follows the thread that starts the
    // child: every caller runs on the main thread.
    auto child = spawn(layout.node, { layout.server.string() },
        { .working_directory = layout.app_dir,
            .environment = std::move(environment),
            .lifetime = Lifetime::die_with_parent });
    if (!child)
        return failure(child.error());

    if (auto ready = wait_for_runtime(*port, readiness); !ready) {
        (void)child->kill();
        (void)child->wait();
        return failure(ready.error());
    }
    auto url = runtime_url(*port);
    // Callers stop the runtime before launching again; should one still be recorded, it is
    // taken out here and killed by its owner after the lock is released.
    std::optional<Child> previous;
    {
        std::lock_guard lock(state.inner_lock);
        previous = std::exchange(state.inner.child, std::move(*child));
        state.inner.runtime_url = url;
        state.inner.last_error.reset();
    }
    return url;
}

} // namespace quorvin
