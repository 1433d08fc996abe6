#include "runtime/readiness.hpp"

#include "process/fd.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>

namespace quorvin {

namespace {

using namespace std::chrono_literals;
using detail::UniqueFd;

constexpr auto connect_timeout = 250ms;
constexpr auto pause_between_attempts = 250ms;

// One connection attempt that gives up after the time-out; the connection is closed at once,
// with nothing sent or read.
bool accepts_connection(const sockaddr_in& address)
{
    // SOCK_NONBLOCK makes connect return at once with EINPROGRESS instead of blocking, so poll can
    // enforce the time-out.
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd)
        return false;
    // A loopback connect can finish immediately; that counts as accepted.
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return true;
    if (errno != EINPROGRESS)
        return false;
    auto give_up = ReadinessClock::now() + connect_timeout;
    while (true) {
        // Recomputed on each turn, so a poll interrupted by a signal resumes with only the time
        // that remains; ceil keeps 0.4 ms left from becoming a poll that does not wait at all.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(give_up - ReadinessClock::now());
        pollfd waiting { fd.get(), POLLOUT, 0 };
        // A negative remainder is clamped to 0, so poll checks once without waiting.
        int ready = ::poll(&waiting, 1, int(std::max(left.count(), 0L)));
        if (ready < 0 && errno == EINTR)
            continue;
        // Zero means the time-out passed with the socket still not writable; any other poll error
        // also counts as not ready.
        if (ready <= 0)
            return false;
        int error = 0;
        socklen_t size = sizeof error;
        // Writability only means the attempt has finished; SO_ERROR tells a completed connection
        // from a refused one.
        return ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
}

} // namespace

Result<sockaddr_in> parse_socket_address(std::string_view text)
{
    size_t colon = text.rfind(':');
    if (colon == std::string_view::npos)
        return failure("missing port in socket address");
    std::string host(text.substr(0, colon));
    std::string_view port_text = text.substr(colon + 1);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1)
        return failure("invalid IPv4 address: " + host);
    uint16_t port = 0;
    auto [end, error] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    // from_chars rejects values above 65535 as out of range, the end check rejects trailing text
    // such as "80x", and an empty port fails as well.
    if (port_text.empty() || error != std::errc() || end != port_text.data() + port_text.size())
        return failure("invalid port: " + std::string(port_text));
    address.sin_port = htons(port);
    return address;
}

Result<void> wait_for_runtime(uint16_t port, const ReadinessWait& wait)
{
    auto address = parse_socket_address("127.0.0.1:" + std::to_string(port));
    if (!address)
        return failure("Invalid desktop runtime address: " + address.error());
    // Time is read through wait.now rather than the clock itself, so a test's clock decides when
    // the deadline has passed.
    auto started = wait.now();
    // The deadline is tested before each attempt, so the wait ends at most one attempt and one
    // pause after it.
    for (int attempt = 1; wait.now() - started < wait.deadline; ++attempt) {
        if (wait.before_attempt)
            wait.before_attempt(attempt);
        if (accepts_connection(*address))
            return {};
        if (wait.sleep)
            wait.sleep(pause_between_attempts);
        else
            std::this_thread::sleep_for(pause_between_attempts);
    }
    // duration_cast truncates, so a 1500 ms deadline is reported as 1s.
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait.deadline).count();
    return failure("Desktop runtime did not open http://127.0.0.1:" + std::to_string(port) + " within "
        + std::to_string(seconds) + "s.");
}

Result<uint16_t> free_loopback_port()
{
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return failure(std::strerror(errno));
    sockaddr_in address {};
    address.sin_family = AF_INET;
    // sin_port stays 0 from the zero initialisation, so bind lets the system choose the port.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(fd.get(), 1) != 0)
        return failure(std::strerror(errno));
    socklen_t size = sizeof address;
    if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return failure(std::strerror(errno));
    // getsockname reports the port bind chose, in network byte order.
    return ntohs(address.sin_port);
}

} // namespace quorvin
