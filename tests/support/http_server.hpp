#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvin::testing {

// A tiny HTTP/1.0 server on 127.0.0.1 at a port the system picks, serving fixed pages from a
// thread of its own, so a test's main loop can load them.
class HttpServer {
public:
    using Pages = std::map<std::string, std::string>;
    explicit HttpServer(Pages pages);
    ~HttpServer();

    uint16_t port() const { return m_port; }
    std::string url(const std::string& path = "/") const;
    std::vector<std::string> requested() const;

private:
    void serve();

    std::map<std::string, std::string> m_pages;
    int m_listener = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stopping { false };
    mutable std::mutex m_lock;
    std::vector<std::string> m_requested;
    std::thread m_thread;
};

} // namespace quorvin::testing
