/*
 * Starts child programs with posix_spawn, their output sent to files in a temporary folder, and
 * turns the wait status and those files into a ProcessResult. RunProgram does this in one blocking
 * call. BackgroundProcess spawns in its constructor, then Running, Wait and the destructor share
 * pid_, status_ and ended_. Once ended_ is set the child has been reaped, and its id is neither
 * waited for nor signalled again.
 */
#include "support/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <thread>

#include "support/temp_dir.h"

extern char** environ;

namespace testing_support {

ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& input) {
    // Files rather than pipes: the child can write any amount without the
    // parent reading concurrently.
    TempDir dir;
    const std::string in = dir.File("stdin"), out = dir.File("stdout"), err = dir.File("stderr");
    WriteFile(in, input);

    std::vector<char*> argv;
    // argv borrows the strings' buffers, so program and args must stay unchanged until the spawn
    // returns. Program "p" with args {"a"} gives {"p", "a", nullptr}; the null marks the end.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);

    ProcessResult result;
    // No child exists here, so the result keeps exit code -1 and empty output.
    if (rc != 0) return result;
    int status = 0;
    pid_t waited = 0;
    // A signal handled by this process can interrupt the wait; without the retry the files would
    // be read while the child still writes.
    do {
        waited = ::waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited == pid && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    result.out = ReadFile(out);
    result.err = ReadFile(err);
    return result;
}

// The members are initialised in this order: dir must come first, since both paths are built from
// it.
struct BackgroundProcess::Files {
    TempDir dir;
    std::string out = dir.File("stdout");
    std::string err = dir.File("stderr");
};

BackgroundProcess::BackgroundProcess(const std::string& program, const std::vector<std::string>& args)
    : files_(std::make_unique<Files>()) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, files_->out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, files_->err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    // On failure pid_ stays -1, which makes the other methods return early.
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
}

BackgroundProcess::~BackgroundProcess() {
    if (pid_ > 0 && !ended_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

bool BackgroundProcess::Running() {
    if (pid_ <= 0 || ended_) return false;
    // WNOHANG gives 0 while the child runs and its id once it has ended. That call also reaps it,
    // so status_ is kept for Wait.
    if (::waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
    return !ended_;
}

ProcessResult BackgroundProcess::Wait(std::chrono::milliseconds limit) {
    ProcessResult result;
    if (pid_ <= 0) return result;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (Running() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // ended_ decides, not the clock: a child found finished by the last poll keeps its exit code
    // even when the limit has passed.
    if (!ended_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status_, 0);
        ended_ = true;
    } else if (WIFEXITED(status_)) {
        result.exitCode = WEXITSTATUS(status_);
    }
    result.out = ReadFile(files_->out);
    result.err = ReadFile(files_->err);
    return result;
}

}  // namespace testing_support
