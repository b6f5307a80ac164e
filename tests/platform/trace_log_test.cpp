// The trace sink is chosen once per process, so every test runs trace_writer
// as a child with $DISCOVERY_TRACE set for it.
#include "platform/trace_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_descriptor.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

// POSIX leaves this declaration to the program. The SIGPIPE test passes it to posix_spawn, so the
// child gets this process's variables, the trace variable included.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using testing_support::ProcessResult;
using testing_support::ReadFile;
using testing_support::RunProgram;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteFile;

// One finished run of trace_writer, the yardstick its trace lines are held against. A pid left at
// 0 matches no line, since ParseLine accepts no number that starts with 0.
struct Writer {
    ProcessResult result;
    bool enabled = false;
    int pid = 0;
    // The writer's threads wait for each other after printing their ids, so all are alive at once
    // and no id can be reused: the set holds one entry per thread.
    std::set<int> tids;
    // The system clock just before the start and just after the end.
    milliseconds started{}, ended{};
};

// Cut to whole milliseconds like the times in the trace. With a finer start of 5.7 ms, a line
// traced at 5.8 and printed as 5 would seem to come before it.
milliseconds Now() {
    return std::chrono::duration_cast<milliseconds>(std::chrono::system_clock::now().time_since_epoch());
}

// Runs trace_writer with `threads` threads, each tracing every message
// `repeats` times, and reads what it says about itself.
Writer RunWriter(int threads, int repeats, const std::vector<std::string>& messages) {
    std::vector<std::string> args{std::to_string(threads), std::to_string(repeats)};
    // trace_writer wants at least one message after the two numbers; without one it prints its
    // usage and exits with 2.
    args.insert(args.end(), messages.begin(), messages.end());
    Writer writer;
    writer.started = Now();
    writer.result = RunProgram(TRACE_WRITER, args);
    writer.ended = Now();
    std::istringstream out(writer.result.out);
    std::string word;
    // The output is one word, "on" or "off", followed by pairs of a word and a number, such as
    // "pid 41" and "tid 42". The first word must be taken off before the loop reads pairs.
    out >> word;
    writer.enabled = word == "on";
    while (out >> word) {
        int id = 0;
        out >> id;
        if (word == "pid") writer.pid = id;
        if (word == "tid") writer.tids.insert(id);
    }
    return writer;
}

struct TraceLine {
    milliseconds time{};
    int pid = 0;
    int tid = 0;
    std::string message;
};

// One line without its '\n'; nullopt when it is not "<UTC time> <pid> <tid>
// [NEW_DISCOVERY] <message>".
std::optional<TraceLine> ParseLine(const std::string& line) {
    // Static, so that the pattern is compiled once and not for each of the 1600 lines of the
    // threads test. It covers only the prefix; whatever follows is the message, of any content.
    static const std::regex prefix(
        R"(^(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)\.(\d{3})Z ([1-9]\d*) ([1-9]\d*) \[NEW_DISCOVERY\] )");
    std::smatch match;
    if (!std::regex_search(line, match, prefix)) return std::nullopt;
    const auto number = [&](int group) { return std::stoi(match[group].str()); };
    tm parts{};
    // tm counts years from 1900 and months from 0, so 2024-03 is stored as 124 and 2.
    parts.tm_year = number(1) - 1900;
    parts.tm_mon = number(2) - 1;
    parts.tm_mday = number(3);
    parts.tm_hour = number(4);
    parts.tm_min = number(5);
    parts.tm_sec = number(6);
    TraceLine parsed;
    // timegm reads the fields as UTC, where mktime would apply the local zone and shift the time
    // away from the writer's bounds.
    parsed.time = std::chrono::seconds(timegm(&parts)) + milliseconds(number(7));
    parsed.pid = number(8);
    parsed.tid = number(9);
    parsed.message = match.suffix();
    return parsed;
}

// The lines of a sink's text; a text that does not end in '\n' has a torn
// last line, which is kept so that the parse fails on it.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    // "a\nb" gives "a" and "b(torn)". If the torn line still has its whole prefix, the mark ends
    // up in the message and the comparison of messages fails. A text that is not empty has given
    // at least one line, so back() is valid.
    if (!text.empty() && text.back() != '\n') lines.back() += "(torn)";
    return lines;
}

// Checks that `text` holds exactly the lines `writer` traced, by one of its
// threads and at the time it ran, and returns their messages in order.
std::vector<std::string> MessagesOf(const std::string& text, const Writer& writer) {
    std::vector<std::string> messages;
    for (const std::string& line : Lines(text)) {
        const std::optional<TraceLine> parsed = ParseLine(line);
        if (!parsed) {
            // Records the failure and reads on, so one bad line does not hide the others. The
            // ASSERT macros need a function that returns void, which this one is not.
            ADD_FAILURE() << "not a trace line: " << line;
            continue;
        }
        EXPECT_EQ(parsed->pid, writer.pid) << line;
        EXPECT_EQ(writer.tids.count(parsed->tid), 1u) << line;
        EXPECT_GE(parsed->time, writer.started) << line;
        EXPECT_LE(parsed->time, writer.ended) << line;
        messages.push_back(parsed->message);
    }
    return messages;
}

// What a folder holds: each entry's bytes, or where a symbolic link points.
std::map<std::string, std::string> FolderContents(const std::string& folder) {
    std::map<std::string, std::string> contents;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // Asked first, because is_directory() and reading the file both follow a link and would
        // show its target instead.
        if (entry.is_symlink())
            contents[name] = "link to " + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            contents[name] = "folder";
        else
            contents[name] = ReadFile(entry.path().string());
    }
    return contents;
}

// Lets a test see the mode the library asks for, not the one the umask
// leaves of it.
class ScopedUmask {
public:
    // The mask belongs to the whole process and is inherited by children, which is how it reaches
    // trace_writer. Copies are ruled out, since each would restore the mask once more.
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t previous_;
};

TEST(TraceLog, VariableChoosesTheSink) {
    enum class Sink { Off, StandardError, File };
    struct Case {
        const char* name;
        // Prepares the folder and gives the variable's value; nullopt unsets it.
        std::function<std::optional<std::string>(const TempDir&)> prepare;
        Sink expected;
    };
    const Case cases[] = {
        {"unset", [](const TempDir&) { return std::nullopt; }, Sink::Off},
        {"empty", [](const TempDir&) { return ""; }, Sink::Off},
        {"stderr", [](const TempDir&) { return "stderr"; }, Sink::StandardError},
        {"new file", [](const TempDir& dir) { return dir.File("trace.log"); }, Sink::File},
        // Made private too: the earlier lines name devices and paths as well.
        {"existing file others may read",
         [](const TempDir& dir) {
             WriteFile(dir.File("trace.log"), "an earlier line\n");
             fs::permissions(dir.File("trace.log"), fs::perms(0644));
             return dir.File("trace.log");
         },
         Sink::File},
        {"file in a missing folder", [](const TempDir& dir) { return dir.File("missing/trace.log"); },
         Sink::Off},
        {"folder", [](const TempDir& dir) { return dir.path(); }, Sink::Off},
        {"symbolic link",
         [](const TempDir& dir) {
             WriteFile(dir.File("target"), "not for traces\n");
             fs::create_symlink(dir.File("target"), dir.File("trace.log"));
             return dir.File("trace.log");
         },
         Sink::Off},
    };
    const ScopedUmask openUmask(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        const std::optional<std::string> value = c.prepare(dir);
        const std::map<std::string, std::string> before = FolderContents(dir.path());
        Writer writer;
        {
            const ScopedEnv trace(platform::kTraceVariable, value);
            writer = RunWriter(1, 1, {"sink check"});
        }
        ASSERT_EQ(writer.result.exitCode, 0) << writer.result.err;
        EXPECT_EQ(writer.enabled, c.expected != Sink::Off);

        std::map<std::string, std::string> after = FolderContents(dir.path());
        std::map<std::string, std::string> untouched = before;
        if (c.expected == Sink::StandardError)
            EXPECT_EQ(MessagesOf(writer.result.err, writer), std::vector<std::string>{"sink check"});
        else
            EXPECT_EQ(writer.result.err, "");
        if (c.expected == Sink::File) {
            const std::string name = fs::path(*value).filename().string();
            const bool existed = before.count(name) == 1;
            const std::string earlier = existed ? before.at(name) : "";
            const std::string text = after[name];
            ASSERT_EQ(text.substr(0, earlier.size()), earlier) << "the earlier text was lost";
            EXPECT_EQ(MessagesOf(text.substr(earlier.size()), writer),
                      std::vector<std::string>{"sink check"});
            struct stat status {};
            ASSERT_EQ(::stat(value->c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 07777, 0600u);
            after.erase(name);
            untouched.erase(name);
        }
        EXPECT_EQ(after, untouched) << "the folder changed";
    }
}

// A named pipe nobody reads would hold the host up in open(); the trace stays
// off instead.
TEST(TraceLog, ANamedPipeWithoutAReaderDoesNotHoldTheHostUp) {
    const TempDir dir;
    const std::string pipe = dir.File("trace.fifo");
    // Opening a FIFO for writing waits for a reader unless O_NONBLOCK is given, when it fails with
    // ENXIO. Nothing in this test may open the pipe for reading, or the case would no longer
    // arise.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    Writer writer;
    {
        const ScopedEnv trace(platform::kTraceVariable, pipe);
        writer = RunWriter(1, 1, {"pipe check"});
    }
    ASSERT_EQ(writer.result.exitCode, 0) << writer.result.err;
    EXPECT_FALSE(writer.enabled);
}

// A reader that opened the pipe and never reads fills it after some
// kilobytes; the host goes on and only traces are lost.
TEST(TraceLog, APipeWhoseReaderNeverReadsDoesNotHoldTheHostUp) {
    const TempDir dir;
    const std::string pipe = dir.File("trace.fifo");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const platform::FileDescriptor reader(::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(reader.valid());
    const ScopedEnv trace(platform::kTraceVariable, pipe);
    // Some hundred kilobytes of lines, well past what a pipe holds.
    testing_support::BackgroundProcess writer(TRACE_WRITER, {"2", "1000", std::string(100, 'p')});
    ASSERT_TRUE(writer.started());
    const ProcessResult result = writer.Wait(std::chrono::seconds(30));  // a guard against a hang only
    EXPECT_EQ(result.exitCode, 0) << "the writer was held up by the full pipe";
    EXPECT_EQ(result.out.substr(0, 3), "on\n");
}

// Another account's file that others may read is not ours to make private:
// the trace stays off and says why.
TEST(TraceLog, AnotherAccountsOpenFileIsRefusedWithAMessage) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the file to another account";
    const TempDir dir;
    const std::string file = dir.File("trace.log");
    WriteFile(file, "their line\n");
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
    Writer writer;
    {
        const ScopedEnv trace(platform::kTraceVariable, file);
        writer = RunWriter(1, 1, {"not for them"});
    }
    ASSERT_EQ(writer.result.exitCode, 0) << writer.result.err;
    EXPECT_FALSE(writer.enabled);
    EXPECT_NE(writer.result.err.find(file), std::string::npos) << writer.result.err;
    EXPECT_EQ(ReadFile(file), "their line\n");
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0666u) << "another account's file was changed";
}

TEST(TraceLog, MessageStaysOnOneLineAndWithinTheLimit) {
    const std::string limit(platform::kTraceMessageLimit, 'a');
    const auto as = [](size_t count) { return std::string(count, 'a'); };
    struct Case {
        const char* name;
        std::string message;
        std::string traced;
    };
    // The counts in this table rest on a limit of 1024 bytes and must change with it. 1022 letters
    // and a 3-byte character make 1025 bytes; cutting at 1024 would leave two bytes of the
    // character, so the whole of it goes and 1022 remain.
    const Case cases[] = {
        {"plain", "DoNetworkDiscovery", "DoNetworkDiscovery"},
        {"control characters",
         "a\tb\nc\rd\x1b[1me\x7f"
         "f\x01",
         "a b c d [1me f "},
        {"UTF-8 kept", "Z\xc3\xbcrich \xe6\x9d\xb1\xe4\xba\xac \xf0\x9f\x98\x80",
         "Z\xc3\xbcrich \xe6\x9d\xb1\xe4\xba\xac \xf0\x9f\x98\x80"},
        {"at the limit", limit, limit},
        {"one byte over", limit + "b", limit},
        {"cut in a 2-byte sequence", as(1023) + "\xc3\xa9", as(1023)},
        {"cut in a 3-byte sequence", as(1022) + "\xe2\x82\xac", as(1022)},
        {"cut in a 4-byte sequence", as(1021) + "\xf0\x9f\x98\x80", as(1021)},
        {"sequence ends at the limit",
         as(1020) + "\xf0\x9f\x98\x80"
                    "b",
         as(1020) + "\xf0\x9f\x98\x80"},
    };
    const TempDir dir;
    std::vector<std::string> messages;
    for (const Case& c : cases) messages.push_back(c.message);
    Writer writer;
    {
        const ScopedEnv trace(platform::kTraceVariable, dir.File("trace.log"));
        // Local time far from UTC: the line must still show UTC.
        const ScopedEnv zone("TZ", "XST-5:45");
        // In POSIX notation the offset is counted westward, so -5:45 puts local time 5 hours 45
        // minutes ahead of UTC. A line in local time would fall after writer.ended and fail in
        // MessagesOf. One thread and one repeat keep the lines in table order.
        writer = RunWriter(1, 1, messages);
    }
    ASSERT_EQ(writer.result.exitCode, 0) << writer.result.err;
    const std::vector<std::string> traced = MessagesOf(ReadFile(dir.File("trace.log")), writer);
    // Must stop the test on a mismatch, as the loop below indexes cases by the position in traced.
    ASSERT_EQ(traced.size(), std::size(cases));
    for (size_t i = 0; i < traced.size(); ++i) EXPECT_EQ(traced[i], cases[i].traced) << cases[i].name;
}

TEST(TraceLog, LinesOfThreadsAndProcessesNeverMix) {
    constexpr int kThreads = 8, kRepeats = 100;
    // Long lines, so that a line written in pieces would be caught mixed.
    const std::string alpha = "alpha " + std::string(1000, 'a'), beta = "beta " + std::string(1000, 'b');
    const TempDir dir;
    // Set before the second thread starts, because the environment is shared by the whole process.
    // Both children then append to the same file.
    const ScopedEnv trace(platform::kTraceVariable, dir.File("trace.log"));
    Writer first, second;
    // RunWriter returns only when its child has ended, so a thread is needed to have both children
    // running together. second may be read only after the join.
    std::thread other([&] { second = RunWriter(kThreads, kRepeats, {beta}); });
    first = RunWriter(kThreads, kRepeats, {alpha});
    other.join();
    ASSERT_EQ(first.result.exitCode, 0) << first.result.err;
    ASSERT_EQ(second.result.exitCode, 0) << second.result.err;
    ASSERT_EQ(first.tids.size(), static_cast<size_t>(kThreads));
    ASSERT_EQ(second.tids.size(), static_cast<size_t>(kThreads));

    // Keyed by thread id alone, so the total of 2 * 8 = 16 below holds only if the two processes
    // share no id.
    std::map<int, int> linesOfThread;
    for (const std::string& line : Lines(ReadFile(dir.File("trace.log")))) {
        const std::optional<TraceLine> parsed = ParseLine(line);
        ASSERT_TRUE(parsed) << "not a trace line: " << line;
        // A line from neither process is held against second, and the pid check that follows
        // rejects it.
        const Writer& writer = parsed->pid == first.pid ? first : second;
        ASSERT_EQ(parsed->pid, writer.pid) << line;
        ASSERT_EQ(writer.tids.count(parsed->tid), 1u) << line;
        ASSERT_EQ(parsed->message, &writer == &first ? alpha : beta);
        ++linesOfThread[parsed->tid];
    }
    ASSERT_EQ(linesOfThread.size(), static_cast<size_t>(2 * kThreads));
    // Together with the 16 keys this shows that no line was lost or doubled: 16 threads with 100
    // lines each.
    for (const auto& [tid, lines] : linesOfThread) EXPECT_EQ(lines, kRepeats) << "thread " << tid;
}

TEST(TraceLog, ReaderGoneFromThePipeLeavesTheHostRunning) {
    const ScopedEnv trace(platform::kTraceVariable, "stderr");
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ::close(pipeEnds[0]);

    // The child's standard error is the pipe without a reader; SIGPIPE has
    // its default action and is not blocked, whatever the test runner set.
    posix_spawn_file_actions_t actions;
    // The read end is already closed here, so the child's first write to standard error meets a
    // pipe without a reader. Its standard output goes to /dev/null, as no one parses it.
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    // The order matters: the set is still empty here, so the child starts with no signal blocked.
    // SIGPIPE is added only afterwards, for the list of signals put back to their default action.
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigaddset(&signals, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    // Without these flags posix_spawn ignores the mask and the default set stored above.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<std::string> args{TRACE_WRITER, "2", "3", "after the reader left"};
    // posix_spawn wants writable char pointers ending in a null one. They point into args, which
    // must stay unchanged until the call is over.
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, TRACE_WRITER, &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    // Checked only after the attributes, the actions and the write end are released, so that a
    // failed spawn leaks none of them.
    ASSERT_EQ(spawned, 0);

    int status = 0;
    pid_t waited = 0;
    // A signal to the test process can interrupt the wait; only that error is worth another try.
    do {
        waited = ::waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    ASSERT_EQ(waited, pid);
    // A SIGPIPE that reached its default action would end the child here as a signal and not as an
    // exit code.
    EXPECT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
