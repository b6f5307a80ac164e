// Runs a built program as a child process, as a user would from a shell, and
// collects what it printed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace testing_support {

struct ProcessResult {
    int exitCode = -1;  // -1 when the program could not be started or was killed
    std::string out;
    std::string err;
};

// Runs `program` with `args`, giving it `input` on standard input (then end
// of input). The child inherits this process's environment.
ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& input = "");

// A program started in the background, with its output collected in files.
// The destructor ends it (by its process id) if it still runs.
class BackgroundProcess {
public:
    BackgroundProcess(const std::string& program, const std::vector<std::string>& args);
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    bool Running();
    // Waits for the end; after `limit` (a guard against a hang) the program is
    // killed and the exit code is -1.
    ProcessResult Wait(std::chrono::milliseconds limit);

private:
    struct Files;
    std::unique_ptr<Files> files_;
    pid_t pid_ = -1;
    int status_ = 0;
    bool ended_ = false;
};

}  // namespace testing_support
