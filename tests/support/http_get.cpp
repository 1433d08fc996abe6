/*
 * Makes one HTTP/1.0 GET over a non-blocking loopback socket: connect, send, then read until the
 * server closes, with every wait drawn from one ten-second deadline. The answer is split at the
 * blank line and the status taken from the status line.
 */
#include "http_get.hpp"

#include "process/fd.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>

namespace quorvin::testing {

Result<HttpAnswer> http_get(uint16_t port, const std::string& target)
{
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + std::chrono::seconds(10);
    // Waits only for the time left until the shared deadline, so the send and read waits together
    // never exceed ten seconds; false on timeout, poll error or a spent deadline.
    auto wait_for = [&](int fd, short events) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p { fd, events, 0 };
        return left > 0 && ::poll(&p, 1, int(left)) == 1;
    };
    detail::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // EINPROGRESS is the normal start of a non-blocking connect; the first POLLOUT wait covers its
    // completion.
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS)
        return failure(std::strerror(errno));
    std::string request = "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    size_t sent = 0;
    while (sent < request.size()) {
        if (!wait_for(fd.get(), POLLOUT))
            return failure("timed out sending the request");
        ssize_t n = ::send(fd.get(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return failure(std::strerror(errno));
        sent += n > 0 ? size_t(n) : 0;
    }
    std::string answer;
    while (true) {
        if (!wait_for(fd.get(), POLLIN))
            return failure("timed out reading the answer");
        char buffer[65536];
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return failure(std::strerror(errno));
        if (n > 0)
            answer.append(buffer, size_t(n));
    }
    size_t end_of_head = answer.find("\r\n\r\n");
    // A status line such as HTTP/1.0 200 OK has the code at offsets 9 to 11, so at least 12 bytes
    // are needed before substr(9, 3).
    if (end_of_head == std::string::npos || answer.size() < 12)
        return failure("not an HTTP answer: " + answer);
    return HttpAnswer { std::stoi(answer.substr(9, 3)), answer.substr(0, end_of_head), answer.substr(end_of_head + 4) };
}

} // namespace quorvin::testing
