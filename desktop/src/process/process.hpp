#pragma once

#include "result.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace quorvin {

// What a child's standard input gets.
enum class Input { null, inherit, text };
// Where a child's standard output or error goes.
enum class Output { null, inherit, capture };

// Whether a program name without a slash is looked up in PATH.
enum class Lookup { exact, search_path };

// Whether the kernel kills the child when this process dies (Linux parent-death signal).
enum class Lifetime { independent, die_with_parent };

struct ProcessOptions {
    // Members without a default of their own would make g++ 12 warn about every designated
    // initializer that leaves them out.
    std::optional<std::filesystem::path> working_directory {};
    // Set over the inherited environment, in this order.
    std::vector<std::pair<std::string, std::string>> environment {};
    Input stdin_mode = Input::null;
    std::string stdin_text {}; // written to the child when stdin_mode is Input::text
    Output stdout_mode = Output::null;
    Output stderr_mode = Output::null;
    Lookup lookup = Lookup::exact;
    Lifetime lifetime = Lifetime::independent;
};

struct ExitStatus {
    bool exited = false; // ended normally: code holds its exit code
    int code = 0;
    int signal = 0;      // the signal that ended it, when !exited
    bool success() const { return exited && code == 0; }
};

// Owns one child process. Move-only; the destructor of an owner whose child has not been
// waited for kills it with SIGKILL and reaps it, so no child is ever forgotten.
class Child {
public:
    Child() = default;
    explicit Child(pid_t pid);
    Child(Child&&) noexcept;
    Child& operator=(Child&&) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    pid_t pid() const { return m_pid; }
    bool waited() const { return m_status.has_value(); }
    const std::optional<ExitStatus>& status() const { return m_status; }

    // SIGKILL, only to a child not yet waited for (its pid may belong to another process once
    // reaped). The system's error text on failure.
    Result<void> kill();
    // Blocking wait, repeated when interrupted; returns the status it saw before if called again.
    Result<ExitStatus> wait();

private:
    pid_t m_pid = -1;
    std::optional<ExitStatus> m_status;
};

// Starts program with separate argument strings (never a shell). A failure to start, exec
// included, is the system's error text; a started child that then exits non-zero is not an error.
[[nodiscard]] Result<Child> spawn(const std::filesystem::path& program,
    const std::vector<std::string>& arguments, const ProcessOptions& options);

struct Completed {
    ExitStatus status;
    std::string out; // raw bytes of standard output when captured
    std::string err; // raw bytes of standard error when captured
    bool timed_out = false; // killed and reaped after the time limit
};

// Starts the program, feeds standard input, reads the captured streams to their end and waits.
// With a time limit, a child still running when it passes is killed and reaped.
[[nodiscard]] Result<Completed> run(const std::filesystem::path& program,
    const std::vector<std::string>& arguments, const ProcessOptions& options,
    std::optional<std::chrono::milliseconds> time_limit = std::nullopt);

// Starts program and lets it go: nobody waits for it, and it never stays a zombie of ours. A
// failure to start, exec included, is still the system's error text. Only null and inherited
// streams; the child does not die with this process.
[[nodiscard]] Result<void> spawn_detached(const std::filesystem::path& program,
    const std::vector<std::string>& arguments, const ProcessOptions& options);

} // namespace quorvin
