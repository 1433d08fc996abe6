// How long one status request takes inside the program when the outside tools answer at once:
// what is left is our own cost (settings file, two child processes, the record) and nothing of
// the tools'. Prints one JSON object per provider, times in milliseconds.
//
//   status_bench [REQUESTS]
#include "runtime/state.hpp"
#include "status/status.hpp"
#include "webshell/app.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void write_file(const fs::path& path, const std::string& text, bool executable = false)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    if (executable)
        fs::permissions(path, fs::perms::owner_all);
}

double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    return values[size_t(fraction * double(values.size() - 1) + 0.5)];
}

// One provider's requests; false when a request did not come back as the fakes answer it, since
// a fast wrong answer (a tool that was never run) would make the numbers meaningless.
bool measure(const char* provider, const fs::path& home, const fs::path& resources, const fs::path& cli, int requests)
{
    write_file(home / "Library/Application Support/app.quorvin.desktop/desktop-settings.json",
        std::string(R"({"provider": ")") + provider + R"(", "codexCliPath": ")" + cli.string() + "\"}");
    webshell::App app("app.quorvin.desktop", webshell::Directories { home, resources });
    quorvin::DesktopRuntimeState state;

    std::vector<double> milliseconds;
    for (int i = -10; i < requests; ++i) { // the first ten warm the page cache and are not kept
        auto begin = Clock::now();
        auto status = quorvin::desktop_agent_status(app, state);
        auto end = Clock::now();
        if (!status || !status->ready || !status->openrouter_key_configured) {
            std::fprintf(stderr, "status_bench: unexpected answer for %s: %s\n", provider,
                status ? status->detail.c_str() : status.error().c_str());
            return false;
        }
        if (i >= 0)
            milliseconds.push_back(std::chrono::duration<double, std::milli>(end - begin).count());
    }
    std::printf(R"({"provider": "%s", "requests": %d, "median_ms": %.3f, "min_ms": %.3f, "p95_ms": %.3f, "max_ms": %.3f})"
                "\n",
        provider, requests, percentile(milliseconds, 0.5), percentile(milliseconds, 0), percentile(milliseconds, 0.95),
        percentile(milliseconds, 1));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    int requests = argc > 1 ? std::atoi(argv[1]) : 300;
    if (requests < 1)
        requests = 300;
    char pattern[] = "/tmp/quorvin-status-bench.XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("status_bench: mkdtemp");
        return 1;
    }
    fs::path root = pattern;
    fs::path home = root / "home";
    fs::path resources = root / "resources";
    fs::path cli = root / "codex";
    // The keychain tool says an item is there; the Codex CLI prints its version. Both at once.
    write_file(resources / "tools/security", "#!/bin/sh\nexit 0\n", true);
    write_file(cli, "#!/bin/sh\necho codex-cli 1.0.0\n", true);

    bool ok = measure("codex", home, resources, cli, requests) && measure("openrouter", home, resources, cli, requests);
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return ok ? 0 : 1;
}
