/*
 * Test helpers for an installation copied into a scratch directory. The constructor copies the
 * built prefix and creates a home. install_runtime swaps the node binary and server script, and
 * start launches the installed program with that home and a record path. The free functions poll
 * with a 50 ms step, drive windows through xprobe, and read /proc.
 */
#include "installation.hpp"

#include "text/text.hpp"

#include <fstream>
#include <unistd.h>
#include <sys/wait.h>
#include <thread>

namespace quorvin::testing {

// m_dir is used in this initialiser list, so it must be declared before m_prefix, m_home and
// m_record; otherwise those paths would be built from an unconstructed member.
Installation::Installation(Runtime runtime)
    : m_prefix(m_dir / "prefix")
    , m_home(m_dir / "home")
    , m_record(m_dir / "record.jsonl")
{
    namespace fs = std::filesystem;
    fs::copy(QUORVIN_TEST_PREFIX, m_prefix, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::create_directories(m_home);
    install_runtime(runtime);
}

void Installation::install_runtime(Runtime runtime) const
{
    namespace fs = std::filesystem;
    const fs::path installed = QUORVIN_TEST_PREFIX;
    const fs::path relative = "lib/quorvin-desktop/desktop-runtime";
    // The old node is removed first so that Runtime::missing leaves none; any other runtime copies
    // the installed binary back, keeping symlinks as links.
    fs::remove(node());
    if (runtime != Runtime::missing)
        fs::copy(installed / relative / "node/bin/node", node(), fs::copy_options::copy_symlinks);
    // Runtime::probe puts the probe script in place of server.js; any other value restores the
    // installed script, overwriting whatever is there.
    fs::copy_file(runtime == Runtime::probe ? fs::path(QUORVIN_PROBE_RUNTIME) : installed / relative / "app/server.js",
        resources() / "desktop-runtime/app/server.js", fs::copy_options::overwrite_existing);
}

Result<Child> Installation::start(std::vector<std::pair<std::string, std::string>> environment) const
{
    environment.insert(environment.begin(), { { "HOME", m_home.string() }, { "QUORVIN_PROBE_RECORD", m_record.string() } });
    return spawn(m_prefix / "bin/quorvin-desktop", {},
        { .environment = environment, .stdout_mode = Output::inherit, .stderr_mode = Output::inherit });
}

std::vector<nlohmann::json> Installation::records() const
{
    std::vector<nlohmann::json> result;
    std::ifstream in(m_record);
    for (std::string line; std::getline(in, line);) {
        // The non-throwing parse skips any line that is not valid JSON.
        auto entry = nlohmann::json::parse(line, nullptr, false);
        if (!entry.is_discarded())
            result.push_back(entry);
    }
    return result;
}

nlohmann::json Installation::wait_for_record(const std::function<bool(const nlohmann::json&)>& test,
    std::chrono::milliseconds deadline) const
{
    nlohmann::json found;
    // Re-reads the whole file on every poll and keeps the first matching entry; if the deadline
    // passes first, found stays a null json.
    wait_until([&] {
        for (auto& entry : records())
            if (test(entry)) {
                found = entry;
                return true;
            }
        return false;
    }, deadline);
    return found;
}

Result<std::string> xprobe(const std::vector<std::string>& arguments)
{
    auto done = run(QUORVIN_XPROBE, arguments, { .stdout_mode = Output::capture, .stderr_mode = Output::capture }, 120s);
    if (!done)
        return std::unexpected(done.error());
    if (!done->status.success())
        return std::unexpected("xprobe failed: " + done->err);
    return trim(done->out);
}

Result<std::string> wait_for_main_window()
{
    return xprobe({ "wait", "Quorvin", "60" });
}

Result<ExitStatus> wait_with_deadline(Child& child, std::chrono::milliseconds deadline)
{
    // Looks without reaping, so the owner's own wait collects the status.
    bool ended = wait_until([&] {
        siginfo_t info {};
        // WNOHANG keeps each poll from blocking; a return of 0 with si_pid still 0 means the child
        // has not exited yet.
        return waitid(P_PID, id_t(child.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child.pid();
    }, deadline);
    if (!ended)
        return std::unexpected(std::string("the program did not end in time"));
    return child.wait();
}

Result<ExitStatus> close_main_window(Child& child)
{
    auto window = wait_for_main_window();
    if (!window)
        return std::unexpected(window.error());
    if (auto closed = xprobe({ "close", *window }); !closed)
        return std::unexpected(closed.error());
    return wait_with_deadline(child);
}

bool process_gone(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return true;
    // The state letter comes two bytes after the last ')', which is searched from the end because
    // the command name may itself contain ')'; 'Z' means exited but not reaped.
    auto state = text.rfind(')');
    return state != std::string::npos && state + 2 < text.size() && text[state + 2] == 'Z';
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds deadline)
{
    auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

std::vector<int> children_of(int pid)
{
    std::vector<int> result;
    auto tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    // Each thread has its own children list, so all of them are merged; an unreadable task
    // directory gives an empty list instead of throwing.
    for (auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream in(task.path() / "children");
        for (int child; in >> child;)
            result.push_back(child);
    }
    return result;
}

std::string environment_of(int pid, const std::string& name)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    // Entries are NUL-separated. Matching on name followed by '=' avoids hitting a longer name
    // that shares the prefix, and an absent variable yields an empty string.
    for (std::string entry; std::getline(in, entry, '\0');)
        if (entry.rfind(name + "=", 0) == 0)
            return entry.substr(name.size() + 1);
    return "";
}

} // namespace quorvin::testing
