/*
 * Builds the runtime test world: an App over temporary home and resource folders that manages a
 * DesktopRuntimeState. Helpers install a fake node and script, a settings file and a fake keychain
 * tool at fixed paths under those folders. They also read back what the fake runtime recorded in
 * files named record_path() plus .argv, .env, .cwd, .stdio and .pid.
 */
#include "world.hpp"

#include "split.hpp"

#include <cerrno>
#include <csignal>

namespace quorvin::testing {

std::optional<std::string> RuntimeRecord::get(const std::string& name) const
{
    // Matching on name plus "=" keeps PORT from matching PORTS=. The first match wins, and a
    // present but empty value gives "".
    for (const auto& entry : env)
        if (entry.starts_with(name + "="))
            return entry.substr(name.size() + 1);
    return std::nullopt;
}

RuntimeWorld::RuntimeWorld(bool with_resource_dir)
    : m_app(std::make_unique<webshell::App>("app.quorvin.desktop",
          webshell::Directories { m_home.path(), with_resource_dir ? m_resources.path() : std::filesystem::path() }))
{
    // Managing the state here is what lets state() find it later.
    m_app->manage(std::make_unique<DesktopRuntimeState>());
}

std::filesystem::path RuntimeWorld::app_data_dir() const
{
    return m_home / "Library" / "Application Support" / "app.quorvin.desktop";
}

std::filesystem::path RuntimeWorld::node_path() const
{
    return m_resources / "desktop-runtime" / "node" / "bin" / "node";
}

std::filesystem::path RuntimeWorld::server_path() const
{
    return m_resources / "desktop-runtime" / "app" / "server.js";
}

void RuntimeWorld::install_node_only()
{
    std::filesystem::create_directories(node_path().parent_path());
    std::filesystem::create_directories(server_path().parent_path());
    // node is a symlink to the fake runtime, and server.js is not written here, only its folder.
    std::filesystem::create_symlink(QUORVIN_FAKE_RUNTIME, node_path());
}

void RuntimeWorld::install_runtime(const std::string& script)
{
    install_node_only();
    std::string text = script;
    for (size_t at; (at = text.find("RECORD")) != std::string::npos;)
        text.replace(at, 6, record_path().string());
    write_file(server_path(), text);
}

void RuntimeWorld::write_settings(const std::string& json)
{
    write_file(app_data_dir() / "desktop-settings.json", json);
}

FakeTool& RuntimeWorld::install_keychain(FakeToolAnswer answer)
{
    auto tools = m_resources / "tools";
    std::filesystem::create_directories(tools);
    // Replaces any earlier fake tool. The returned reference lives as long as the world or until
    // the next call.
    m_keychain = std::make_unique<FakeTool>(tools, "security", std::move(answer));
    return *m_keychain;
}

bool RuntimeWorld::recorded() const
{
    // The existence of the .env file is what marks a run as recorded.
    return std::filesystem::exists(record_path().string() + ".env");
}

RuntimeRecord RuntimeWorld::record() const
{
    std::string base = record_path().string();
    RuntimeRecord record;
    record.argv = split_nul(read_file(base + ".argv"));
    record.env = split_nul(read_file(base + ".env"));
    record.cwd = read_file(base + ".cwd");
    record.stdio = read_file(base + ".stdio");
    std::string pid = read_file(base + ".pid");
    // An empty pid file gives 0, while other non-numeric text makes std::stoi throw.
    record.pid = pid.empty() ? 0 : std::stoi(pid);
    return record;
}

bool process_gone(pid_t pid)
{
    // Signal 0 only probes existence. A zombie still exists, so only a reaped or unknown pid gives
    // ESRCH. Pids of 0 or below would address process groups, so they are answered false up front.
    return pid > 0 && ::kill(pid, 0) == -1 && errno == ESRCH;
}

} // namespace quorvin::testing
