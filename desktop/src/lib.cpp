/*
 * Assembles the application: the builder registers the runtime state, the start and window hooks
 * and the command dispatcher. run then builds the configuration on a separate thread and hands it
 * to the builder's event loop, printing any failure to stderr and returning fatal_status.
 */
#include "lib.hpp"

#include "commands/dispatch.hpp"
#include "config.hpp"
#include "runtime/hooks.hpp"
#include "runtime/state.hpp"

#include <cstdio>
#include <cstring>
#include <pthread.h>

namespace quorvin {

namespace {

constexpr int fatal_status = 101;

// The configuration is built on a short-lived thread with a generous stack, joined at once.
Result<webshell::Config> build_config()
{
    struct Job {
        Result<webshell::Config> config = failure("configuration was not built");
    } job;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 8 * 1024 * 1024);
    pthread_t thread;
    // The lambda captures nothing, so it converts to the plain function pointer pthread_create
    // needs; job outlives the thread because the thread is joined before the function returns.
    int error = pthread_create(
        &thread, &attributes,
        [](void* data) -> void* {
            static_cast<Job*>(data)->config = app_config();
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attributes);
    if (error != 0)
        return failure(std::string("failed to spawn thread: ") + std::strerror(error));
    pthread_join(thread, nullptr);
    return std::move(job.config);
}

} // namespace

webshell::Builder app_builder()
{
    webshell::Builder builder;
    builder.manage(std::make_unique<DesktopRuntimeState>())
        .setup(on_start)
        .on_window_event(on_window_event)
        .invoke_handler(dispatch_command);
    return builder;
}

int run()
{
    auto builder = app_builder();
    auto config = build_config();
    if (!config) {
        std::fprintf(stderr, "%s\n", config.error().c_str());
        // The event loop is never started when the configuration fails.
        return fatal_status;
    }
    auto ran = builder.run(std::move(*config));
    if (!ran) {
        std::fprintf(stderr, "error while running Quorvin desktop: %s\n", ran.error().c_str());
        return fatal_status;
    }
    return 0;
}

} // namespace quorvin
