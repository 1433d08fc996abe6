#pragma once

#include "fake_tool.hpp"
#include "runtime/state.hpp"
#include "temp_dir.hpp"
#include "webshell/app.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvin::testing {

// What the fake runtime wrote about itself when its script said "record".
struct RuntimeRecord {
    std::vector<std::string> argv;
    std::vector<std::string> env; // in the order the child saw them
    std::string cwd;
    std::string stdio;
    pid_t pid = 0;

    std::optional<std::string> get(const std::string& name) const;
};

// A home folder and a resource folder of their own, an application handle over them that
// manages a DesktopRuntimeState, and helpers to put a fake runtime, a settings file and a fake
// keychain tool where the shell looks for them.
class RuntimeWorld {
public:
    explicit RuntimeWorld(bool with_resource_dir = true);

    webshell::App& app() { return *m_app; }
    DesktopRuntimeState& state() { return m_app->state<DesktopRuntimeState>(); }
    const std::filesystem::path& home() const { return m_home.path(); }
    const std::filesystem::path& resources() const { return m_resources.path(); }
    std::filesystem::path app_data_dir() const;
    std::filesystem::path node_path() const;
    std::filesystem::path server_path() const;
    std::filesystem::path record_path() const { return m_home / "record"; }

    // node = the fake runtime, server.js = its script. "RECORD" in the script stands for
    // record_path().
    void install_runtime(const std::string& script);
    void install_node_only();
    void write_settings(const std::string& json);
    FakeTool& install_keychain(FakeToolAnswer answer);

    bool recorded() const;
    RuntimeRecord record() const;

private:
    TempDir m_home;
    TempDir m_resources;
    std::unique_ptr<webshell::App> m_app;
    std::unique_ptr<FakeTool> m_keychain;
};

// Whether a process of ours is gone for good: killed and reaped, not a zombie.
bool process_gone(pid_t pid);

} // namespace quorvin::testing
