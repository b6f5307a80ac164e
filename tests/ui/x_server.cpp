#include "x_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace sample {

XServer::XServer() {
    int ready[2];
    if (::pipe(ready) != 0) {
        return;
    }
    // Xvfb writes its display number to this descriptor once it accepts
    // connections; no waiting on a clock. -noreset: by default the server
    // resets when its last client leaves and refuses connections meanwhile.
    const std::string readyFd = std::to_string(ready[1]);
    std::vector<const char*> argv = {"Xvfb",    "-displayfd", readyFd.c_str(), "-nolisten", "tcp", "-noreset",
                                     "-screen", "0",          "640x480x24",    nullptr};
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(ready[0]);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execvp(argv[0], const_cast<char* const*>(argv.data()));
        ::_exit(127);
    }
    ::close(ready[1]);
    if (pid_ < 0) {
        ::close(ready[0]);
        return;
    }
    std::string number;
    char c = 0;
    while (true) {
        const ssize_t got = ::read(ready[0], &c, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got != 1 || c == '\n') {
            break;
        }
        number += c;
    }
    ::close(ready[0]);
    if (!number.empty()) {
        display_ = "unix/:" + number;
    }
}

XServer::~XServer() {
    if (pid_ <= 0) {
        return;
    }
    ::kill(pid_, SIGTERM);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace sample
