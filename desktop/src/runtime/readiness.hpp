#pragma once

#include "result.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <netinet/in.h>
#include <string_view>

namespace quorvin {

using ReadinessClock = std::chrono::steady_clock;

// How long the readiness wait lasts and how it meets time. The program keeps the defaults;
// tests shorten the deadline, or drive a clock of their own to count attempts without waiting.
struct ReadinessWait {
    std::chrono::milliseconds deadline = std::chrono::seconds(25);
    std::function<ReadinessClock::time_point()> now = [] { return ReadinessClock::now(); };
    std::function<void(std::chrono::milliseconds)> sleep {}; // empty: the thread sleeps
    std::function<void(int attempt)> before_attempt {};      // numbered from 1
};

// Waits until something accepts a TCP connection on 127.0.0.1 at port, or the deadline passes.
// No HTTP is spoken, and a child that has already exited is not noticed.
[[nodiscard]] Result<void> wait_for_runtime(uint16_t port, const ReadinessWait& wait = {});

// "a.b.c.d:port" as an IPv4 socket address; the message names the fault.
[[nodiscard]] Result<sockaddr_in> parse_socket_address(std::string_view text);

// A port the system considers free on 127.0.0.1 at this moment. The runtime binds it itself
// later, so another program could take it in between; the runtime then fails to start.
[[nodiscard]] Result<uint16_t> free_loopback_port();

} // namespace quorvin
