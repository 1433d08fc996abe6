// A shell that launches the agent runtime the way the application does and then dies at once
// of SIGKILL, with no chance to clean up, as a crashed shell would.
//   fake_shell HOME RESOURCE_DIR
// Prints the runtime's process id and a line feed on standard output before it dies.
#include "runtime/runtime.hpp"
#include "webshell/app.hpp"

#include <csignal>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 99;
    webshell::App app("app.quorvin.desktop", webshell::Directories { argv[1], argv[2] });
    app.manage(std::make_unique<quorvin::DesktopRuntimeState>());
    auto& state = app.state<quorvin::DesktopRuntimeState>();
    auto url = quorvin::start_runtime(app, state);
    if (!url) {
        std::fprintf(stderr, "%s\n", url.error().c_str());
        return 98;
    }
    std::printf("%d\n", int(state.inner.child->pid()));
    std::fflush(stdout);
    std::raise(SIGKILL);
}
