// Runs a built program as a child process, as a user would from a shell, and
// collects what it printed.
#pragma once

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

}  // namespace testing_support
