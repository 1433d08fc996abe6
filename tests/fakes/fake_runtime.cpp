// Stands in for the agent runtime's node binary. Like node, it takes the server script as its
// one argument; the script is a list of steps, one a line:
//   record PATH   write PATH.argv and PATH.env (NUL-separated), PATH.cwd, PATH.pid, and
//                 PATH.stdio (where descriptors 0, 1 and 2 lead, one a line)
//   sleep MS      wait before the next step
//   listen        listen on HOSTNAME:PORT and answer every request with a tiny page
//   silent        listen on HOSTNAME:PORT, accept connections, never answer them
//   never         wait for ever without listening
//   exit N        exit at once with status N
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

void record(const std::string& path, int argc, char** argv)
{
    std::ofstream args(path + ".argv", std::ios::binary);
    for (int i = 0; i < argc; ++i)
        args << argv[i] << '\0';
    std::ofstream env(path + ".env", std::ios::binary);
    for (char** e = environ; *e; ++e)
        env << *e << '\0';
    char cwd[4096];
    std::ofstream(path + ".cwd", std::ios::binary) << (getcwd(cwd, sizeof cwd) ? cwd : "?");
    std::ofstream(path + ".pid", std::ios::binary) << getpid();
    std::ofstream stdio(path + ".stdio", std::ios::binary);
    for (int fd = 0; fd < 3; ++fd) {
        char target[4096] = {};
        std::string link = "/proc/self/fd/" + std::to_string(fd);
        ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        stdio << (n > 0 ? target : "closed") << '\n';
    }
}

int listen_on_port()
{
    const char* host = std::getenv("HOSTNAME");
    const char* port = std::getenv("PORT");
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(std::atoi(port ? port : "0")));
    if (!host || inet_pton(AF_INET, host, &address.sin_addr) != 1
        || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0) {
        std::perror("fake_runtime: listen");
        std::exit(70);
    }
    return fd;
}

[[noreturn]] void serve(bool answer)
{
    int server = listen_on_port();
    std::vector<int> held;
    while (true) {
        int client = accept(server, nullptr, nullptr);
        if (client < 0)
            continue;
        if (!answer) {
            held.push_back(client);
            continue;
        }
        char request[4096];
        (void)read(client, request, sizeof request);
        const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 12\r\nConnection: close\r\n\r\nfake runtime";
        (void)write(client, reply, sizeof reply - 1);
        close(client);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 99;
    std::ifstream script(argv[1]);
    std::string line;
    // Noise on both streams, which the launcher must send nowhere a user would see it.
    std::puts("fake runtime starting");
    std::fputs("fake runtime warming up\n", stderr);
    std::fflush(stdout);
    while (std::getline(script, line)) {
        std::istringstream words(line);
        std::string step, value;
        words >> step;
        std::getline(words >> std::ws, value);
        if (step == "record")
            record(value, argc, argv);
        else if (step == "sleep")
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(value.c_str())));
        else if (step == "listen")
            serve(true);
        else if (step == "silent")
            serve(false);
        else if (step == "never")
            while (true)
                pause();
        else if (step == "exit")
            return std::atoi(value.c_str());
    }
    return 0;
}
