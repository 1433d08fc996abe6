// A child for the process tests: the first argument picks what it does.
//   argv            print every argument, argv[0] included, each followed by NUL
//   env             print the environment, each entry followed by NUL
//   cwd             print the working folder
//   fds             print the open descriptor numbers, one a line
//   cat             copy standard input to standard output
//   print OUT ERR   write OUT to standard output and ERR to standard error
//   flood N         write N bytes to standard error, then N to standard output
//   exit N          exit with status N at once, reading nothing
//   sleep MS        sleep, then exit 0 (MS < 0: forever)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

void write_all(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n <= 0)
            std::exit(90);
        data += n;
        size -= size_t(n);
    }
}

void write_all(int fd, const std::string& text) { write_all(fd, text.data(), text.size()); }

} // namespace

int main(int argc, char** argv)
{
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "argv") {
        for (int i = 0; i < argc; ++i)
            write_all(1, argv[i], std::strlen(argv[i]) + 1);
    } else if (mode == "env") {
        for (char** e = environ; *e; ++e)
            write_all(1, *e, std::strlen(*e) + 1);
    } else if (mode == "cwd") {
        char buffer[4096];
        if (!getcwd(buffer, sizeof buffer))
            return 91;
        write_all(1, buffer);
    } else if (mode == "fds") {
        DIR* dir = opendir("/proc/self/fd");
        if (!dir)
            return 92;
        std::string list;
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != dirfd(dir))
                list += std::string(entry->d_name) + "\n";
        closedir(dir);
        write_all(1, list);
    } else if (mode == "cat") {
        char buffer[65536];
        ssize_t n;
        while ((n = read(0, buffer, sizeof buffer)) > 0)
            write_all(1, buffer, size_t(n));
    } else if (mode == "print" && argc == 4) {
        write_all(1, argv[2]);
        write_all(2, argv[3]);
    } else if (mode == "flood" && argc == 3) {
        std::string err(std::strtoul(argv[2], nullptr, 10), 'e');
        std::string out(err.size(), 'o');
        write_all(2, err);
        write_all(1, out);
    } else if (mode == "exit" && argc == 3) {
        return std::atoi(argv[2]);
    } else if (mode == "sleep" && argc == 3) {
        long ms = std::atol(argv[2]);
        if (ms < 0)
            while (true)
                pause();
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    } else {
        std::fprintf(stderr, "fake_child: unknown mode\n");
        return 99;
    }
    return 0;
}
