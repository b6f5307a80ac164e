/*
 * Builds a throwaway network lab for tests and takes it down again. The constructor turns a layout
 * into files in a private temporary folder, spawns a bash script as supervisor with a pipe to its
 * input and one from its output, waits for a "ready" line and then loads the addresses from the
 * state file. After that, methods such as Silence or StartInDevice send one command line and wait
 * for an "ok" answer, one at a time under a mutex shared through State. Closing the supervisor's
 * input is what ends the lab, so the descriptors in State decide its lifetime.
 * ScopedManagerNamespace works apart from the supervisor and moves just the calling thread into
 * the manager's namespace.
 */
#include "lab/lab.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "lab/agent_config.h"
#include "support/temp_dir.h"

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the supervisor
// gets this process's environment.
extern char** environ;

namespace lab {
namespace {

using namespace std::chrono_literals;

// Bring-up of hundreds of agents on a busy two-core machine stays well within
// this; it only guards against a supervisor that hangs.
constexpr auto kReplyTimeout = 300s;
constexpr auto kTeardownTimeout = 120s;

// Returns the first executable match in PATH order, or an empty string when no folder has one. An
// unset or empty PATH falls back to the fixed list, and empty entries, as in "/bin::/sbin", are
// skipped.
std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path && *path ? path
                                            : "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (folder.empty()) continue;
        const std::string candidate = folder + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// Tries it in a forked child, because unshare would otherwise move the calling thread itself into
// a new namespace. The result comes back as the exit code.
bool CanCreateNetworkNamespace() {
    const pid_t child = ::fork();
    if (child < 0) return false;
    // _exit, not exit: the child must not run the parent's exit handlers or flush its copied stdio
    // buffers.
    if (child == 0) _exit(::unshare(CLONE_NEWNET) == 0 ? 0 : 1);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal has no exit code and counts as "cannot".
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Only what the computer cannot give is a reason to skip; a missing program
// is a setup fault (scripts/install-deps installs them all), so that a lab
// that should run never passes unseen as skipped.
std::string ComputeUnavailable() {
    if (::geteuid() != 0) return "not root (network namespaces need it)";
    if (!CanCreateNetworkNamespace()) return "cannot create network namespaces here";
    return {};
}

// The constructor calls this before it creates a folder or starts anything, so a throw here leaves
// nothing to undo.
void RequirePrograms() {
    for (const char* program : {"snmpd", "snmpget", "ip", "bash", "sysctl", "stat"}) {
        if (FindProgram(program).empty())
            throw std::runtime_error(std::string("lab: ") + program +
                                     " not found (run scripts/install-deps)");
    }
    if (::access(DISCOVERY_LAB_SCRIPT, R_OK) != 0) throw std::runtime_error("lab: the lab script is missing");
}

// Writes to a pipe without dying of SIGPIPE when the reader is gone: the
// signal is blocked for this thread and a pending one is consumed.
bool WriteAll(int fd, const std::string& bytes) {
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    // Blocking affects this thread alone. A write to a pipe without a reader then fails with EPIPE
    // and leaves the signal pending.
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    size_t done = 0;
    bool ok = true;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // An interrupted write has transferred nothing, so the same bytes are tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        // A pipe may take only part of the bytes; the next round goes on from there.
        done += static_cast<size_t>(n);
    }
    if (!ok && errno == EPIPE) {
        // The zero timeout takes a signal that is already pending and does not wait for one. This
        // has to happen before the old mask returns, or the signal would be delivered at that
        // moment.
        const timespec none{0, 0};
        sigtimedwait(&pipeSignal, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return ok;
}

// A new file only its owner may read: agent configurations and farm users
// hold passwords.
void WritePrivateFile(const std::string& path, const std::string& text) {
    // The mode counts only when open creates the file; one that already exists would keep its own.
    // The callers write into a folder freshly made by mkdtemp.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool written = fd >= 0 && WriteAll(fd, text);
    if (fd >= 0) ::close(fd);
    if (!written) throw std::runtime_error("lab: cannot write " + path);
}

std::string StripPrefixLength(const std::string& address) {
    return address.substr(0, address.find('/'));
}

// A farm's users as device_farm reads them: tab-separated fields, one user
// a line.
std::string FarmUsers(const std::vector<V3User>& users) {
    std::string text;
    for (const V3User& user : users) {
        // A user with an empty priv gets three fields and its privPassword is not written; the
        // others get five.
        const std::vector<std::string> fields =
            user.priv.empty() ? std::vector<std::string>{user.name, user.auth, user.authPassword}
                              : std::vector<std::string>{user.name, user.auth, user.authPassword, user.priv,
                                                         user.privPassword};
        for (size_t i = 0; i < fields.size(); ++i) {
            // A tab inside a field would shift the fields after it, and a line break would begin
            // another user.
            if (fields[i].empty() || fields[i].find_first_of("\t\r\n") != std::string::npos)
                throw std::invalid_argument(
                    "lab: a farm user's fields are not empty and hold no tabs or line breaks");
            text += (i ? "\t" : "") + fields[i];
        }
        text += "\n";
    }
    return text;
}

// The device_farm command line of a farm, without what the lab script adds
// (device count, addresses, report file); `usersFile` names its users.
std::vector<std::string> FarmArguments(const FarmSetup& farm, const std::string& usersFile) {
    // Checked while the files are being written, so a bad count fails before the supervisor
    // starts.
    if (farm.devices < 1 || farm.devices > 65534)
        throw std::invalid_argument("lab: a farm has 1..65534 devices, not " + std::to_string(farm.devices));
    std::vector<std::string> args = {LAB_DEVICE_FARM,
                                     "--community",
                                     farm.community,
                                     "--max-latency-ms",
                                     std::to_string(farm.maxLatencyMs),
                                     "--loss-percent",
                                     std::to_string(farm.lossPercent),
                                     "--seed",
                                     std::to_string(farm.seed),
                                     "--name",
                                     farm.name,
                                     "--location",
                                     farm.location,
                                     "--model",
                                     farm.model};
    if (!farm.sysObjectId.empty()) args.insert(args.end(), {"--sysobjectid", farm.sysObjectId});
    if (farm.v2cOnly) args.push_back("--v2c-only");
    if (farm.v3) args.push_back("--v3");
    // Same condition as in the constructor, which writes the users file only when there are users;
    // the option thus never names a file that was not written.
    if (!farm.users.empty()) args.insert(args.end(), {"--v3-users", usersFile});
    if (farm.routed) args.push_back("--no-broadcast");
    args.insert(args.end(), farm.extraArgs.begin(), farm.extraArgs.end());
    return args;
}

// A value for one word of a layout line.
std::string OneWord(const std::string& text) {
    // Layout lines are words parted by spaces, so a value with a blank or line break would turn
    // into several words or lines.
    if (text.empty() || text.find_first_of(" \t\r\n#") != std::string::npos)
        throw std::invalid_argument("lab: '" + text + "' is not one word");
    return text;
}

// The layout's lines for segments, their subnets and order, and the router.
std::string TopologyLines(const LabLayout& layout) {
    // Appended piece by piece: g++ 12 at -O3 mistakes "literal" + a
    // temporary string for an overlapping copy.
    std::string text;
    const auto line = [&text](const char* keyword, int value) {
        text.append(keyword).append(" ").append(std::to_string(value)).append("\n");
    };
    // With 3 segments, a second subnet on 1 and the order 2, 0, 1 the text is "segments 3",
    // "second-subnet 1", "link-order 2 0 1", each on its own line.
    line("segments", layout.segments);
    // Segment 0 is a valid choice here and for the router; a negative number means the layout has
    // none.
    if (layout.secondSubnetSegment >= 0) line("second-subnet", layout.secondSubnetSegment);
    if (!layout.managerLinkOrder.empty()) {
        text += "link-order";
        for (int segment : layout.managerLinkOrder) text.append(" ").append(std::to_string(segment));
        text += "\n";
    }
    if (layout.routerSegment >= 0) line("router", layout.routerSegment);
    return text;
}

// Program and arguments, each ended by NUL, so that no shell ever reads them.
std::string NulSeparated(const std::vector<std::string>& words) {
    std::string text;
    for (const auto& word : words) {
        // A std::string can hold a NUL, which would split one argument into two for the reader.
        if (word.find('\0') != std::string::npos) throw std::invalid_argument("lab: argument holds NUL");
        // Every word gets its NUL, the last one too, so an empty argument survives as a lone NUL.
        // {"ls", "-l"} takes 6 bytes: 2 + 1 + 2 + 1.
        text += word + '\0';
    }
    return text;
}

}  // namespace

// What a lab owns and knows. The device, farm and router data is filled once by ReadState;
// afterwards commands change only pending and startCounter, both under the mutex. Finish does not
// take the mutex, so no command may still be running when the lab is destroyed.
struct Lab::State {
    std::string name;  // dlab-PID-COUNTER, the prefix of every namespace
    std::string folder;
    std::string ip;
    // Here and in the descriptors below, -1 means "none". Finish puts that value back, so a second
    // call does not close or wait for anything twice.
    pid_t supervisor = -1;
    int toSupervisor = -1;
    int fromSupervisor = -1;
    int logFile = -1;
    std::string pending;  // read from the supervisor, not yet a whole line
    std::mutex mutex;     // one command at a time
    std::vector<Device> devices;
    std::vector<Farm> farms;
    // Stays empty when the state file has no router line; Lab::router then throws.
    std::optional<Router> router;
    std::string manager;
    // Both are indexed by segment number and grow together, without prefix lengths.
    std::vector<std::string> managerIpv4, managerIpv6;
    // Numbers the argument files of StartInDevice so that no two starts share one.
    int startCounter = 0;

    // Next line from the supervisor; false at end of output or timeout.
    bool ReadLine(std::string& line, std::chrono::steady_clock::duration timeout) {
        // A fixed end time, so that interruptions and partial lines do not prolong the wait.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            // Buffered text comes first, as one read may bring several lines: after "ok\nok 12\n"
            // the first call returns "ok" and the next one "ok 12" without reading again.
            const size_t end = pending.find('\n');
            if (end != std::string::npos) {
                line = pending.substr(0, end);
                pending.erase(0, end + 1);
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fromSupervisor, POLLIN, 0};
            // Waits in slices of at most 1000 ms, which also keeps the value within poll's int. A
            // slice without data just leads back to the deadline check.
            const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
            if (ready < 0 && errno != EINTR) return false;
            if (ready <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(fromSupervisor, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            // Zero bytes mean that the supervisor's output has ended. An unfinished line stays in
            // pending and is not reported.
            if (n <= 0) return false;
            pending.append(buffer, static_cast<size_t>(n));
        }
    }

    // Ends the supervisor: closing its input makes it tear the lab down.
    void Finish() {
        // This must come before the wait below: the supervisor starts its teardown at end of input
        // and would otherwise not exit.
        if (toSupervisor >= 0) ::close(toSupervisor);
        toSupervisor = -1;
        // The test also guards the calls below, as a pid of -1 would make waitpid take any child
        // and kill signal every process it may reach.
        if (supervisor > 0) {
            const auto deadline = std::chrono::steady_clock::now() + kTeardownTimeout;
            int status = 0;
            for (;;) {
                // waitpid has no timeout, so it is polled every 10 ms until the deadline.
                const pid_t done = ::waitpid(supervisor, &status, WNOHANG);
                // An error other than EINTR, such as ECHILD, means there is no child left to wait
                // for.
                if (done == supervisor || (done < 0 && errno != EINTR)) break;
                if (std::chrono::steady_clock::now() > deadline) {
                    // Leftovers are removed by the next lab's sweep.
                    ::kill(supervisor, SIGKILL);
                    ::waitpid(supervisor, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(10ms);
            }
            supervisor = -1;
        }
        // Kept open until the supervisor is gone, since its writes during teardown would fail
        // without a reader.
        if (fromSupervisor >= 0) ::close(fromSupervisor);
        fromSupervisor = -1;
        if (logFile >= 0) ::close(logFile);
        logFile = -1;
        if (!folder.empty()) {
            // The supervisor was started with --remove-folder, so the folder may be gone already.
            // The error_code form does not throw for that, which matters because the destructor
            // comes through here.
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    }

    // What the supervisor printed; read through a descriptor of our own, as
    // its teardown removes the folder.
    std::string SupervisorLog() const {
        std::string log;
        char buffer[4096];
        off_t offset = 0;
        // pread takes its own offset and leaves the descriptor's position alone, so each call
        // starts at the beginning of the log. Reading stops once about 1 MiB is collected or
        // nothing more comes.
        for (ssize_t n; log.size() < (1u << 20) && (n = ::pread(logFile, buffer, sizeof buffer, offset)) > 0;
             offset += n)
            log.append(buffer, static_cast<size_t>(n));
        // Keeps the last 8000 bytes of what was read, so that an exception text stays readable.
        if (log.size() > 8000) log = "..." + log.substr(log.size() - 8000);
        return log;
    }

    // Takes the supervisor's state file line by line; the first word tells the kind, and lines of
    // other kinds are passed over. Numbered entries may come in any order, because each list grows
    // to fit the index it meets.
    void ReadState() {
        std::ifstream in(folder + "/state");
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string kind;
            words >> kind;
            if (kind == "manager") {
                words >> manager;
            } else if (kind == "segment") {
                size_t segment = 0;
                std::string interface, v4, v6;
                // The interface word is read only to get past it; managerInterface builds the name
                // from the segment number.
                words >> segment >> interface >> v4 >> v6;
                // With both lists empty, a line for segment 2 resizes them to 3, leaving 0 and 1
                // as empty strings until their lines come.
                if (managerIpv4.size() <= segment)
                    managerIpv4.resize(segment + 1), managerIpv6.resize(segment + 1);
                managerIpv4[segment] = StripPrefixLength(v4);
                managerIpv6[segment] = StripPrefixLength(v6);
            } else if (kind == "device") {
                size_t index = 0;
                Device device;
                words >> index >> device.name >> device.segment >> device.ipv4 >> device.ipv6 >>
                    device.linkLocal;
                // The supervisor marks a device on the routed subnet with a negative segment.
                device.behindRouter = device.segment < 0;
                if (devices.size() <= index) devices.resize(index + 1);
                devices[index] = device;
            } else if (kind == "router") {
                Router found;
                words >> found.name >> found.segment >> found.ipv4 >> found.ipv6 >> found.routedSubnet4 >>
                    found.routedSubnet6;
                router = found;
            } else if (kind == "farm") {
                size_t index = 0;
                Farm farm;
                words >> index >> farm.name >> farm.segment >> farm.ipv4 >> farm.ipv6 >> farm.devices >>
                    farm.firstIpv4 >> farm.lastIpv4 >> farm.firstIpv6 >> farm.lastIpv6 >> farm.block4 >>
                    farm.block6;
                if (farms.size() <= index) farms.resize(index + 1);
                farms[index] = farm;
            }
        }
        // A file that cannot be opened yields no lines, so it ends here too.
        if (manager.empty()) throw std::runtime_error("lab: no state written in " + folder);
    }

    // Sends one command and returns the words after "ok".
    std::string Command(const std::string& command) {
        // Held from sending until the answer is read: replies carry no number, so two threads
        // writing at once could take each other's answers.
        std::lock_guard<std::mutex> lock(mutex);
        if (!WriteAll(toSupervisor, command + "\n"))
            throw std::runtime_error("lab: the supervisor is gone (" + command + ")\n" + SupervisorLog());
        std::string reply;
        if (!ReadLine(reply, kReplyTimeout))
            throw std::runtime_error("lab: no answer to '" + command + "'\n" + SupervisorLog());
        if (reply == "ok") return {};
        // "ok 4711" returns "4711", the three characters of "ok " being cut off. Any reply without
        // that start becomes an exception holding the text.
        if (reply.rfind("ok ", 0) == 0) return reply.substr(3);
        throw std::runtime_error("lab: '" + command + "' failed: " + reply);
    }
};

std::string Lab::Unavailable() {
    // Worked out once per process, since it forks a child; later calls return the stored reason.
    static const std::string reason = ComputeUnavailable();
    return reason;
}

// A constructor that throws gets no destructor call, so from the moment the folder exists every
// failure path has to call Finish itself.
Lab::Lab(const LabLayout& layout) : state_(std::make_unique<State>()) {
    RequirePrograms();
    State& s = *state_;
    static std::atomic<int> counter{0};
    // The pid keeps test processes running side by side apart, the counter the labs within one
    // process: dlab-4242-0, then dlab-4242-1.
    s.name = "dlab-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    s.ip = FindProgram("ip");

    // Agent configurations hold the users' passwords: the folder is the
    // owner's alone.
    std::string pattern = (std::filesystem::temp_directory_path() / "discovery-lab-XXXXXX").string();
    // mkdtemp replaces the six X in place, so pattern holds the real name afterwards, and it
    // creates the folder with mode 0700.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("lab: cannot create a folder");
    s.folder = pattern;

    std::string layoutText;
    try {
        layoutText = TopologyLines(layout);
        for (size_t i = 0; i < layout.devices.size(); ++i) {
            const DeviceSetup& device = layout.devices[i];
            const std::string fragment = s.folder + "/device" + std::to_string(i) + ".conf";
            WritePrivateFile(fragment, AgentConfig(device));
            // Gives, for example, "device 1 FOLDER/device0.conf", or "device routed ..." for one
            // behind the router. An ipv4 line belongs to the device line just before it.
            layoutText += "device " +
                          (device.behindRouter ? std::string("routed") : std::to_string(device.segment)) +
                          " " + fragment + "\n";
            if (!device.foreignIpv4.empty()) layoutText += "ipv4 " + OneWord(device.foreignIpv4) + "\n";
        }
        for (size_t i = 0; i < layout.farms.size(); ++i) {
            const FarmSetup& farm = layout.farms[i];
            const std::string file = s.folder + "/farm" + std::to_string(i) + ".args";
            const std::string usersFile = s.folder + "/farm" + std::to_string(i) + ".users";
            // The users' passwords go into an owner-only file; the argument file carries just its
            // path.
            if (!farm.users.empty()) WritePrivateFile(usersFile, FarmUsers(farm.users));
            testing_support::WriteFile(file, NulSeparated(FarmArguments(farm, usersFile)));
            layoutText += "farm " + std::to_string(farm.segment) + " " + std::to_string(farm.devices) + " " +
                          file + (farm.routed ? " routed" : "") + "\n";
        }
        testing_support::WriteFile(s.folder + "/layout", layoutText);
    } catch (const std::invalid_argument& error) {
        s.Finish();
        throw std::runtime_error(error.what());
    } catch (...) {
        s.Finish();
        throw;
    }

    // Pipes are close-on-exec so that no other child of this process keeps
    // the supervisor's input open (its end of input is the teardown signal).
    int input[2], output[2];
    if (::pipe2(input, O_CLOEXEC) != 0) {
        s.Finish();
        throw std::runtime_error("lab: pipe failed");
    }
    if (::pipe2(output, O_CLOEXEC) != 0) {
        ::close(input[0]), ::close(input[1]);
        s.Finish();
        throw std::runtime_error("lab: pipe failed");
    }
    const std::string bash = FindProgram("bash"), script = DISCOVERY_LAB_SCRIPT,
                      log = s.folder + "/supervisor.log";
    std::vector<std::string> args = {bash,
                                     script,
                                     "serve",
                                     "--name",
                                     s.name,
                                     "--folder",
                                     s.folder,
                                     "--remove-folder",
                                     s.folder + "/layout"};
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not change from here until the spawn.
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    // Opened before the spawn for two reasons: it creates the file, which the child opens without
    // O_CREAT, and this descriptor still reads the log after the folder is removed.
    s.logFile = ::open(log.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    if (s.logFile < 0) {
        ::close(input[0]), ::close(input[1]), ::close(output[0]), ::close(output[1]);
        s.Finish();
        throw std::runtime_error("lab: cannot create " + log);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copy, so the child keeps exactly these two ends as stdin
    // and stdout while the original descriptors close at exec.
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_APPEND, 0);
    // A group of its own: a Ctrl-C or a test runner's kill aimed at the test
    // does not hit the supervisor, which then tears down at end of input.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    // Group 0 means a new group whose number is the child's own pid.
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none;
    sigemptyset(&none);
    // A child inherits the signal mask of the spawning thread; an empty one makes sure that
    // signals such as SIGTERM reach the supervisor.
    posix_spawnattr_setsigmask(&attributes, &none);
    const int spawned =
        ::posix_spawn(&s.supervisor, bash.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(input[0]);
    ::close(output[1]);
    // The child's ends have just been closed here; with output[1] still open, ReadLine would never
    // see the end of output. State takes over our two ends before the result is checked, so Finish
    // closes them either way.
    s.toSupervisor = input[1];
    s.fromSupervisor = output[0];
    if (spawned != 0) {
        // posix_spawn returns the error number itself, and the pid is unspecified after a failure,
        // so it is reset before Finish could wait for it.
        s.supervisor = -1;
        s.Finish();
        throw std::runtime_error(std::string("lab: cannot start the supervisor: ") + std::strerror(spawned));
    }

    std::string line;
    // ReadLine also fails at end of output, so a supervisor that dies early is noticed at once and
    // not after the full timeout.
    if (!s.ReadLine(line, kReplyTimeout) || line.rfind("ready ", 0) != 0) {
        // Read before Finish, which closes the log's descriptor.
        const std::string why = s.SupervisorLog();
        // Closing its input also ends a supervisor that is still busy.
        if (s.supervisor > 0) ::kill(s.supervisor, SIGTERM);
        s.Finish();
        throw std::runtime_error("lab: bring-up failed\n" + why);
    }
    try {
        // Must wait for "ready", as the supervisor writes the state file during bring-up.
        s.ReadState();
    } catch (...) {
        s.Finish();
        throw;
    }
}

// Blocks until the supervisor has torn the lab down, or until the teardown timeout has passed and
// it is killed.
Lab::~Lab() {
    state_->Finish();
}

const std::vector<Device>& Lab::devices() const {
    return state_->devices;
}

std::string Lab::managerNamespace() const {
    return state_->manager;
}

// The at() call is there only for its range check. A negative segment becomes a huge size_t and
// throws out_of_range as well.
std::string Lab::managerInterface(int segment) const {
    (void)state_->managerIpv4.at(static_cast<size_t>(segment));
    return "seg" + std::to_string(segment);
}

std::string Lab::managerIpv4(int segment) const {
    return state_->managerIpv4.at(static_cast<size_t>(segment));
}

std::string Lab::managerIpv6(int segment) const {
    return state_->managerIpv6.at(static_cast<size_t>(segment));
}

const Router& Lab::router() const {
    if (!state_->router) throw std::out_of_range("lab: the layout has no router");
    return *state_->router;
}

// Like Resume, Remove and Stop, returns once the supervisor has answered; the index is not checked
// on this side, and any reply but "ok" throws.
void Lab::Silence(size_t index) {
    state_->Command("silence " + std::to_string(index));
}

void Lab::Resume(size_t index) {
    state_->Command("resume " + std::to_string(index));
}

void Lab::Remove(size_t index) {
    state_->Command("remove " + std::to_string(index));
}

int Lab::StartInDevice(size_t index, const std::string& program, const std::vector<std::string>& args) {
    State& s = *state_;
    // Program and arguments travel in a file, NUL-separated, so that no
    // shell ever reads them.
    std::vector<std::string> words = {program};
    words.insert(words.end(), args.begin(), args.end());
    const std::string argv = NulSeparated(words);
    std::string file;
    {
        // Guards the counter only and must end with this block: Command locks the same mutex,
        // which is not recursive, and would deadlock.
        std::lock_guard<std::mutex> lock(s.mutex);
        file = s.folder + "/start" + std::to_string(s.startCounter++) + ".args";
    }
    testing_support::WriteFile(file, argv);
    const std::string pid = s.Command("start " + std::to_string(index) + " " + file);
    // The supervisor answers with the pid of the started program, the number Stop expects. stoi
    // throws if the answer does not begin with a number.
    return std::stoi(pid);
}

void Lab::Stop(int pid) {
    state_->Command("stop " + std::to_string(pid));
}

// Runs "ip netns exec MANAGER program args" directly from this process. The supervisor and its
// mutex are not involved, so this can go on while a command waits for its answer.
testing_support::ProcessResult Lab::RunInManager(const std::string& program,
                                                 const std::vector<std::string>& args,
                                                 const std::string& input) const {
    std::vector<std::string> all = {"netns", "exec", state_->manager, program};
    all.insert(all.end(), args.begin(), args.end());
    return testing_support::RunProgram(state_->ip, all, input);
}

const std::vector<Farm>& Lab::farms() const {
    return state_->farms;
}

FarmCounts Lab::FarmCounters(size_t index) const {
    (void)farm(index);
    // The answer to "report" has to be in before the counters file is read, or the numbers could
    // be those of an earlier report.
    state_->Command("report " + std::to_string(index));
    std::istringstream text(
        testing_support::ReadFile(state_->folder + "/farm" + std::to_string(index) + "/counters"));
    FarmCounts counts;
    std::string key;
    uint64_t value = 0;
    size_t seen = 0;
    while (text >> key >> value) {
        // The table pairs each key with a pointer to the FarmCounts member it fills; keys it does
        // not list are ignored.
        for (const auto& [name, field] : kFarmCountNames) {
            if (key == name) {
                counts.*field = value;
                ++seen;
            }
        }
    }
    // Each listed name has to turn up, so an empty or cut-off file throws and does not pass as
    // zeros.
    if (seen != std::size(kFarmCountNames))
        throw std::runtime_error("lab: farm " + std::to_string(index) + " reported no counters");
    return counts;
}

std::string Farm::DeviceIpv4(size_t index) const {
    in_addr address{};
    if (::inet_pton(AF_INET, firstIpv4.c_str(), &address) != 1) return {};
    address.s_addr = htonl(ntohl(address.s_addr) + static_cast<uint32_t>(index));
    char text[INET_ADDRSTRLEN];
    return ::inet_ntop(AF_INET, &address, text, sizeof text) ? text : std::string();
}

std::string Farm::DeviceIpv6(size_t index) const {
    in6_addr address{};
    if (::inet_pton(AF_INET6, firstIpv6.c_str(), &address) != 1) return {};
    // Adds to the low 64 bits, with carry from byte to byte.
    uint64_t carry = index;
    // Adding 0x1FF to ::1: the last byte gives 0x01 + 0xFF = 0x100, so it becomes 0 and the carry
    // is 1 + 1 = 2; the byte before becomes 2, giving ::200. Stopping at byte 8 leaves the upper
    // 64 bits as they are.
    for (int i = 15; i >= 8 && carry; --i) {
        const uint64_t sum = address.s6_addr[i] + (carry & 0xFF);
        address.s6_addr[i] = static_cast<uint8_t>(sum);
        carry = (carry >> 8) + (sum >> 8);
    }
    char text[INET6_ADDRSTRLEN];
    return ::inet_ntop(AF_INET6, &address, text, sizeof text) ? text : std::string();
}

std::string Lab::folder() const {
    return state_->folder;
}

// setns moves only the calling thread, so the object must be destroyed on the thread that made it.
// Sockets belong to the namespace they were created in, even after the thread goes back.
ScopedManagerNamespace::ScopedManagerNamespace(const Lab& lab) {
    // thread-self, not self: /proc/self shows the main thread's namespace, which may differ from
    // this thread's.
    original_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (original_ < 0) throw std::runtime_error("lab: cannot open this thread's network namespace");
    const std::string path = "/run/netns/" + lab.managerNamespace();
    const int target = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (target < 0 || ::setns(target, CLONE_NEWNET) != 0) {
        // Saved at once, because close may change errno. Both descriptors are closed by hand, as
        // the destructor does not run after a throw here.
        const int error = errno;
        if (target >= 0) ::close(target);
        ::close(original_);
        throw std::runtime_error("lab: cannot enter " + path + ": " + std::strerror(error));
    }
    ::close(target);
}

ScopedManagerNamespace::~ScopedManagerNamespace() {
    // Staying in the lab's namespace would send the rest of the test's
    // traffic somewhere unexpected: better to stop here.
    if (::setns(original_, CLONE_NEWNET) != 0) std::abort();
    ::close(original_);
}

// Unlike FindProgram, looks in fixed folders and ignores PATH. When none has the program, the bare
// name comes back and any lookup is left to the caller.
std::string SystemProgram(const std::string& name) {
    for (const char* folder : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"})
        if (::access((folder + name).c_str(), X_OK) == 0) return folder + name;
    return name;
}

}  // namespace lab
