/*
 * Runs a loopback HTTP/1.0 server for tests. The constructor binds a port the system picks and
 * starts a thread, which serves one connection at a time: it reads up to the blank line, logs the
 * request target under a lock, and answers with the page for the target's path or a 404. The
 * destructor raises m_stopping and joins the thread, which sees the flag within one 100 ms poll.
 */
#include "http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvin::testing {

HttpServer::HttpServer(Pages pages)
    : m_pages(std::move(pages))
{
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Port 0, left by the zeroed address, lets bind pick a free port, which getsockname then reads
    // back.
    if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || listen(m_listener, 16) != 0
        || getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("test server cannot listen");
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
}

HttpServer::~HttpServer()
{
    m_stopping = true;
    // Joined before the listener is closed, so the thread never polls a closed descriptor.
    m_thread.join();
    close(m_listener);
}

std::string HttpServer::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

std::vector<std::string> HttpServer::requested() const
{
    std::lock_guard guard(m_lock);
    return m_requested;
}

void HttpServer::serve()
{
    while (!m_stopping) {
        pollfd ready { m_listener, POLLIN, 0 };
        if (poll(&ready, 1, 100) <= 0)
            continue;
        int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        std::string request;
        char buffer[4096];
        // A client that stays silent for 5 s or closes early ends the read, and whatever arrived
        // is still answered.
        while (request.find("\r\n\r\n") == std::string::npos) {
            pollfd readable { client, POLLIN, 0 };
            if (poll(&readable, 1, 5000) <= 0)
                break;
            ssize_t count = read(client, buffer, sizeof buffer);
            if (count <= 0)
                break;
            request.append(buffer, size_t(count));
        }
        auto first_space = request.find(' ');
        auto second_space = request.find(' ', first_space + 1);
        // The target sits between the first two spaces: GET /a?b HTTP/1.0 gives /a?b, and a
        // request with no space gives an empty target.
        std::string target = first_space == std::string::npos ? "" : request.substr(first_space + 1, second_space - first_space - 1);
        {
            std::lock_guard guard(m_lock);
            m_requested.push_back(target);
        }
        // The query is dropped before the lookup, so /?desktop=1 serves the / page, while
        // requested() keeps it whole.
        std::string path = target.substr(0, target.find('?'));
        auto page = m_pages.find(path);
        std::string body = page == m_pages.end() ? "not found" : page->second;
        std::string response = std::string(page == m_pages.end() ? "HTTP/1.0 404 Not Found" : "HTTP/1.0 200 OK")
            + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(body.size())
            + "\r\nConnection: close\r\n\r\n" + body;
        for (size_t sent = 0; sent < response.size();) {
            ssize_t count = send(client, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
            if (count <= 0)
                break;
            sent += size_t(count);
        }
        close(client);
    }
}

} // namespace quorvin::testing
