// A private X server (Xvfb) for the tests that need a real display. It picks
// a free display number itself, and it is ended when the object goes.
#pragma once

#include <sys/types.h>

#include <string>

namespace sample {

class XServer {
public:
    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // False when Xvfb is not installed or did not start.
    bool running() const { return !display_.empty(); }
    // "unix/:N": the local socket only, so that nothing tries TCP.
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace sample
