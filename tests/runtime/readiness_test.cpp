/*
 * Tests waiting for the runtime's loopback port. Most cases build an Endpoint that is bound but
 * listens only on demand, then drive wait_for_runtime through a FakeTime whose clock moves only
 * when the wait sleeps, counting attempts and pauses. Other tests cover the default 25-second
 * deadline and a real-clock run against a listener whose queue is full. They also check
 * parse_socket_address on IPv4 text, and that free_loopback_port leaves its port closed.
 */
#include "process/fd.hpp"
#include "runtime/readiness.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

using namespace quorvin;
using namespace std::chrono_literals;
using quorvin::detail::UniqueFd;

namespace {

// A socket bound to a free loopback port, listening only when asked to.
struct Endpoint {
    UniqueFd fd { ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) };
    uint16_t port = 0;

    Endpoint()
    {
        // Binding with a zeroed port lets the kernel pick a free one, which getsockname then reads
        // back. Until listen is called, a connect to that port is refused at once.
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        socklen_t size = sizeof address;
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &size);
        port = ntohs(address.sin_port);
    }
    void listen(int backlog = 16) { EXPECT_EQ(::listen(fd.get(), backlog), 0); }
};

// Time that passes only when the wait sleeps, so a 25-second wait runs in an instant and every
// attempt can be counted. Connection attempts to a refused port fail at once.
struct FakeTime {
    ReadinessClock::time_point now {};
    int sleeps = 0;
    std::vector<int> attempts;

    ReadinessWait wait(std::chrono::milliseconds deadline = 25s)
    {
        return { .deadline = deadline,
            .now = [this] { return now; },
            .sleep =
                [this](std::chrono::milliseconds pause) {
                    // Every sleep must be exactly the 250 ms pause and moves the fake clock by
                    // that much, so a deadline is reached after deadline / 250 ms sleeps.
                    EXPECT_EQ(pause, 250ms);
                    ++sleeps;
                    now += pause;
                },
            .before_attempt = [this](int attempt) { attempts.push_back(attempt); } };
    }
};

} // namespace

TEST(RuntimeReadiness, TheDeadlineIsTestedBeforeEachAttemptWithAPauseBetween)
{
    struct Case {
        const char* name;
        std::chrono::milliseconds deadline;
        int listen_at_attempt; // 0: never
        bool ready;
        int attempts;
        int sleeps;
    };
    // Worked numbers for 25 s: attempts start at 0, 0.25, ... 24.75 s, so 100 fit. If all fail,
    // the 100th is followed by a sleep to 25 s, the deadline test then fails and no 101st attempt
    // runs, giving 100 sleeps. A 2 s deadline gives 8 and 8, and a 0 s deadline has passed at the
    // start, so nothing runs.
    std::vector<Case> cases = {
        { "listening already: one attempt, no pause", 25s, 1, true, 1, 0 },
        { "listening from the third attempt", 25s, 3, true, 3, 2 },
        { "listening just before the deadline", 25s, 100, true, 100, 99 },
        { "never listening for 25 seconds", 25s, 0, false, 100, 100 },
        { "never listening for 2 seconds", 2s, 0, false, 8, 8 },
        { "a deadline that has passed before the start", 0s, 1, false, 0, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Endpoint endpoint;
        FakeTime time;
        auto wait = time.wait(c.deadline);
        auto count = wait.before_attempt;
        // The wrapper keeps the counting hook and starts listening inside the hook of the chosen
        // attempt, before that attempt connects, so that very attempt succeeds. A value of 0 never
        // matches because attempts are numbered from 1.
        wait.before_attempt = [&](int attempt) {
            count(attempt);
            if (attempt == c.listen_at_attempt)
                endpoint.listen();
        };
        auto ready = wait_for_runtime(endpoint.port, wait);
        EXPECT_EQ(bool(ready), c.ready);
        if (!c.ready) {
            // The message states the deadline in whole seconds.
            auto seconds = std::to_string(std::chrono::duration_cast<std::chrono::seconds>(c.deadline).count());
            EXPECT_EQ(ready.error(),
                "Desktop runtime did not open http://127.0.0.1:" + std::to_string(endpoint.port) + " within " + seconds + "s.");
        }
        EXPECT_EQ(int(time.attempts.size()), c.attempts);
        EXPECT_EQ(time.sleeps, c.sleeps);
        // Attempts must be numbered 1, 2, 3 ... with no gap or repeat.
        for (size_t i = 0; i < time.attempts.size(); ++i)
            EXPECT_EQ(time.attempts[i], int(i + 1));
    }
}

TEST(RuntimeReadiness, TheProgramsDeadlineIsTwentyFiveSeconds)
{
    Endpoint closed;
    FakeTime time;
    // Only the clock hooks are replaced, so the deadline and pause stay at their defaults. The
    // fake clock ending at exactly 25 s shows the default deadline.
    ReadinessWait wait;
    wait.now = [&] { return time.now; };
    wait.sleep = [&](std::chrono::milliseconds pause) { time.now += pause; };
    auto ready = wait_for_runtime(closed.port, wait);
    ASSERT_FALSE(ready);
    EXPECT_EQ(ready.error(), "Desktop runtime did not open http://127.0.0.1:" + std::to_string(closed.port) + " within 25s.");
    EXPECT_EQ(time.now - ReadinessClock::time_point {}, 25s);
}

TEST(RuntimeReadiness, AnAttemptThatHangsGivesUpAfterAQuarterSecond)
{
    // A listener whose queue is full drops new connection requests, so a connect neither
    // succeeds nor fails; without its own time-out it would hang for minutes of retransmits.
    Endpoint full;
    // Backlog 0 plus one non-blocking connection fills the queue. The filler's connect result is
    // ignored because it only has to occupy the slot.
    full.listen(0);
    UniqueFd filler(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(full.port);
    ::connect(filler.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);

    int attempts = 0;
    auto started = ReadinessClock::now();
    // Real clock and real sleeps here; only the attempts are counted.
    auto ready = wait_for_runtime(full.port, { .deadline = 2s, .before_attempt = [&](int) { ++attempts; } });
    auto took = ReadinessClock::now() - started;
    EXPECT_FALSE(ready);
    // Each attempt costs its time-out plus the pause, about half a second: at most four fit in
    // two seconds (eight would if the attempt did not wait at all, none ends if it waits for ever).
    EXPECT_GE(attempts, 1);
    EXPECT_LE(attempts, 4);
    // A loose bound, far below the minutes a connect without its own time-out could take.
    EXPECT_LT(took, 30s);
}

TEST(RuntimeReadiness, AddressesParseAsIpv4WithAPort)
{
    struct Case {
        const char* text;
        bool valid;
        uint16_t port;
    };
    // Only dotted IPv4 with a port from 0 to 65535 and nothing after its digits parses. Host
    // names, IPv6 text, and missing, empty or oversized ports all fail.
    for (const Case& c : { Case { "127.0.0.1:4000", true, 4000 }, Case { "127.0.0.1:0", true, 0 },
             Case { "127.0.0.1:65535", true, 65535 }, Case { "127.0.0.1:65536", false, 0 },
             Case { "127.0.0.1", false, 0 }, Case { "127.0.0.1:", false, 0 }, Case { "127.0.0.1:80x", false, 0 },
             Case { "localhost:80", false, 0 }, Case { "::1:80", false, 0 } }) {
        SCOPED_TRACE(c.text);
        auto address = parse_socket_address(c.text);
        ASSERT_EQ(bool(address), c.valid);
        if (c.valid) {
            EXPECT_EQ(ntohs(address->sin_port), c.port);
            EXPECT_EQ(ntohl(address->sin_addr.s_addr), INADDR_LOOPBACK);
        } else {
            // A failure must carry a message, not an empty string.
            EXPECT_FALSE(address.error().empty());
        }
    }
}

TEST(RuntimeReadiness, AFreePortIsOneNobodyListensOn)
{
    auto port = free_loopback_port();
    ASSERT_TRUE(port) << port.error();
    EXPECT_GT(*port, 0);
    FakeTime time;
    // A 1 s wait on fake time: if the probe socket were still open and listening, the first
    // attempt would connect.
    EXPECT_FALSE(wait_for_runtime(*port, time.wait(1s))) << "the probe socket must be closed";
}
