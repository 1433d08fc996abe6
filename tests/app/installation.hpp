#pragma once

#include "http_get.hpp"
#include "process/process.hpp"
#include "temp_dir.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace quorvin::testing {

using namespace std::chrono_literals;

enum class Runtime {
    shipped, // the agent runtime as installed
    probe,   // a recording runtime that tries every command from its page
    missing, // no node binary: every launch fails at once
};

// A copy of the installed program in a folder of its own, with a HOME of its own: what a user
// who unpacked it somewhere would have. The copy proves that nothing depends on where it was built.
class Installation {
public:
    explicit Installation(Runtime runtime);

    const std::filesystem::path& prefix() const { return m_prefix; }
    const std::filesystem::path& home() const { return m_home; }
    std::filesystem::path app_data() const { return m_home / "Library/Application Support/app.quorvin.desktop"; }
    std::filesystem::path resources() const { return m_prefix / "lib/quorvin-desktop"; }

    // Puts that runtime in place of the one there now.
    void install_runtime(Runtime runtime) const;
    std::filesystem::path node() const { return resources() / "desktop-runtime/node/bin/node"; }
    std::filesystem::path record_path() const { return m_record; }

    Result<Child> start(std::vector<std::pair<std::string, std::string>> environment = {}) const;

    // The probe runtime's record, one JSON object per event.
    std::vector<nlohmann::json> records() const;
    // Waits until an event satisfies the test; the event, or null after the deadline.
    nlohmann::json wait_for_record(const std::function<bool(const nlohmann::json&)>& test,
        std::chrono::milliseconds deadline = 60s) const;

private:
    TempDir m_dir;
    std::filesystem::path m_prefix;
    std::filesystem::path m_home;
    std::filesystem::path m_record;
};

// xprobe, the outside view of the display: its standard output, trimmed, or its failure.
Result<std::string> xprobe(const std::vector<std::string>& arguments);
// The id of the mapped window titled "Quorvin".
Result<std::string> wait_for_main_window();

Result<ExitStatus> wait_with_deadline(Child& child, std::chrono::milliseconds deadline = 60s);
// Closes the main window as a window manager does (WM_DELETE_WINDOW) and waits for the program.
Result<ExitStatus> close_main_window(Child& child);
// A process that no longer exists or is only waiting to be reaped.
bool process_gone(int pid);
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds deadline = 30s);
// The direct children of a process.
std::vector<int> children_of(int pid);
// One variable of a running process's environment; empty when absent.
std::string environment_of(int pid, const std::string& name);


} // namespace quorvin::testing
