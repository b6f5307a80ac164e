// discovery discover: one discovery run of a caller, run as a user runs the
// command. Its broadcasts leave only from inside the lab's manager namespace:
// the command runs there as a child process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "lab/lab.h"
#include "platform/registry.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

namespace {

using platform::RegistryHive;
using platform::RegistryKey;
using testing_support::ProcessResult;
using testing_support::ScopedEnv;

// Has no dot at its end: the arcs appended to it bring their own leading dot.
const std::string kEnterprise = DISCOVERY_ENTERPRISE_ARC;
// The scanner driver keeps its discovery records under string 144.
constexpr const char* kDiscoveryKey = "Software\\Ambrel\\Discovery";
constexpr const char* kLastDiscoveredKey = "Software\\Ambrel\\Discovery\\LastDiscovered";

std::string ScannerConfiguration() {
    return std::string(DISCOVERY_EXAMPLES_DIR) + "/wia.bin";
}
std::string DiscoveryProgram() {
    return testing_support::BuildBinFolder() + "/discovery";
}

struct Shown {
    std::string name, location, model;
};

// A device of the maker with the three texts a listed row shows. A
// configured caller reads the name with the ".1" instance.
lab::DeviceSetup MakersDevice(const std::string& arc, const Shown& shown) {
    // The second override is a decoy. A run that read the name without the instance would list
    // "name without instance", and the row comparisons would fail.
    lab::DeviceSetup device;
    device.sysObjectId = kEnterprise + arc;
    device.overrides = {{kEnterprise + ".2.3.50.1.2.3.1.2.1.1", "octet_str", shown.name},
                        {kEnterprise + ".2.3.50.1.2.3.1.2.1", "octet_str", "name without instance"},
                        {kEnterprise + ".2.3.50.1.2.4.1.4.1.1", "octet_str", shown.location}};
    // The model is set through the agent's system name, so the last column of a row is expected to
    // show that text.
    device.extraConfig = "sysname " + shown.model + "\n";
    return device;
}

const Shown kRowan{"Lobby scanner", "Ground floor", "Rowan-2400"};
const Shown kHazel{"Office MFP", "First floor", "Hazel-1430"};
const Shown kSecureScanner{"Secure scanner", "Server room", "Rowan-2600"};
const lab::V3User kSecureUser{"keeper", "SHA-256", "keeper-auth-256", "AES-256", "keeper-priv-256"};
constexpr size_t kSecureDevice = 4;

lab::LabLayout ScannerLab() {
    lab::LabLayout layout;
    layout.devices.push_back(MakersDevice(".2.3.24.1", kRowan));
    layout.devices.push_back(MakersDevice(".2.3.14.3", kHazel));
    // A family of the maker that the scanner driver does not search.
    layout.devices.push_back(MakersDevice(".2.3.31.2", {"Print room", "Basement", "Aspen-3120"}));
    // Another maker's agent.
    lab::DeviceSetup foreign;
    foreign.sysObjectId = "1.3.6.1.4.1.8072.3.2.10";
    layout.devices.push_back(foreign);
    // A scanner that answers SNMPv3 only, to one SHA-256/AES-256 user.
    lab::DeviceSetup secure = MakersDevice(".2.3.24.9", kSecureScanner);
    secure.community.clear();
    secure.users = {kSecureUser};
    layout.devices.push_back(secure);
    return layout;
}

// A line break at the very end adds no empty line: "a\nb\n" gives "a" and "b", so the size of the
// result is the number of printed rows.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        // Without a further line break `end` is npos and the length becomes huge; substr cuts it
        // to what is left, so an unfinished last line is kept.
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// For comparisons where the order of the rows does not matter. A set also hides repeated lines, so
// a test that cares about duplicates has to count Lines() as well.
std::set<std::string> LineSet(const std::string& text) {
    const std::vector<std::string> lines = Lines(text);
    return {lines.begin(), lines.end()};
}

// The second of the tab-separated columns.
std::string AddressColumn(const std::string& line) {
    const size_t start = line.find('\t') + 1;
    return line.substr(start, line.find('\t', start) - start);
}

// The objects of the --json array, each as its text.
std::set<std::string> JsonObjects(const std::string& text) {
    // Relies on the printed indentation and is no JSON parser. What stands between the objects is
    // ignored, so the brackets around the array need their own check.
    std::set<std::string> objects;
    size_t start = 0;
    while ((start = text.find("  {\n", start)) != std::string::npos) {
        const size_t end = text.find("\n  }", start);
        if (end == std::string::npos) break;
        // The 4 takes in the line break, two spaces and the closing brace. A comma after the brace
        // stays out, so an object reads the same whether or not it is the last.
        objects.insert(text.substr(start, end + 4 - start));
        start = end;
    }
    return objects;
}

std::string JsonObject(const std::string& name, const std::string& address, const std::string& version,
                       const std::string& location, const std::string& model) {
    return "  {\n    \"name\": \"" + name + "\",\n    \"address\": \"" + address +
           "\",\n    \"snmpVersion\": \"" + version + "\",\n    \"location\": \"" + location +
           "\",\n    \"model\": \"" + model + "\",\n    \"answeredVersion\": \"1\"\n  }";
}

// The inode of a network namespace, as /proc/PID/ns/net links name it.
std::string NamespaceLinkText(const std::string& path) {
    // stat follows the path to the namespace itself, so a name under /run/netns gives the same
    // inode as the links in /proc. An empty result means failure and must be checked by the
    // caller: it would match no process, and a search for leftovers would pass without having
    // looked.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};
    return "net:[" + std::to_string(info.st_ino) + "]";
}

// Processes whose network namespace is the manager's.
std::vector<int> ProcessesInNamespace(const std::string& namespaceLink) {
    std::vector<int> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename();
        // /proc also holds entries that are no processes; only names made of digits are process
        // numbers, and only those can go through stoi.
        if (!std::all_of(pid.begin(), pid.end(), ::isdigit)) continue;
        // A process may end while the directory is being read, or its link may be unreadable. With
        // the error code such an entry is passed over; the other overload would throw and end the
        // test.
        std::error_code error;
        const auto link = std::filesystem::read_symlink(entry.path() / "ns" / "net", error);
        if (!error && link.string() == namespaceLink) found.push_back(std::stoi(pid));
    }
    return found;
}

// A `discovery` child in the manager namespace whose standard error is a
// terminal (so that it shows its progress), or the file `errorFile`, and
// whose output is a pipe this side reads.
class InteractiveRun {
public:
    InteractiveRun(const lab::Lab& lab, const std::vector<std::string>& args,
                   const std::string& errorFile = {}) {
        terminal_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (terminal_ < 0 || ::grantpt(terminal_) != 0 || ::unlockpt(terminal_) != 0) return;
        const std::string terminalName = ::ptsname(terminal_);
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        std::vector<std::string> all = {DiscoveryProgram()};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& arg : all) argv.push_back(arg.data());
        argv.push_back(nullptr);

        // The child starts in this thread's namespace.
        lab::ScopedManagerNamespace inside(lab);
        pid_t pid = ::fork();
        if (pid == 0) {
            const int errTerminal = errorFile.empty()
                                        ? ::open(terminalName.c_str(), O_RDWR | O_NOCTTY)
                                        : ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int devNull = ::open("/dev/null", O_RDONLY);
            if (errTerminal < 0 || devNull < 0 || ::dup2(devNull, 0) < 0 || ::dup2(out[1], 1) < 0 ||
                ::dup2(errTerminal, 2) < 0)
                ::_exit(127);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        out_ = out[0];
        pid_ = pid;
    }
    ~InteractiveRun() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
        if (terminal_ >= 0) ::close(terminal_);
    }

    bool started() const { return pid_ > 0; }
    int pid() const { return pid_; }
    const std::string& progress() const { return progress_; }

    // Reads the progress until `pattern` matches in its latest line, or the
    // child ends, or `limit` passes (a guard against a hang, not a measure).
    bool WaitForProgress(const std::regex& pattern, std::chrono::seconds limit) {
        // A steady clock, so that setting the system time neither shortens nor stretches the
        // limit.
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            // Waits at most 100 ms at a time, so the limit is looked at again even when the child
            // prints nothing.
            pollfd wait{terminal_, POLLIN, 0};
            if (::poll(&wait, 1, 100) > 0) {
                char buffer[512];
                const ssize_t got = ::read(terminal_, buffer, sizeof buffer);
                // Once the child has closed its side of the terminal, the read fails or gives
                // nothing. That is how the end of the run is noticed; it counts as no match.
                if (got <= 0) return false;
                progress_.append(buffer, static_cast<size_t>(got));
                // The progress is redrawn in place after a carriage return. Searching from the
                // last one keeps an earlier state from matching, while progress_ holds on to the
                // whole history for tests that look at it afterwards.
                const size_t lineStart = progress_.rfind('\r');
                if (std::regex_search(progress_.substr(lineStart == std::string::npos ? 0 : lineStart),
                                      pattern))
                    return true;
            }
        }
        return false;
    }

    // Reads the output up to its first line break; false when the output
    // ended first or `limit` passed (a guard against a hang, not a measure).
    bool ReadFirstLine(std::string& out, std::chrono::seconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (out.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
            pollfd wait{out_, POLLIN, 0};
            if (::poll(&wait, 1, 100) <= 0) continue;
            char buffer[512];
            const ssize_t got = ::read(out_, buffer, sizeof buffer);
            if (got <= 0) return false;
            out.append(buffer, static_cast<size_t>(got));
        }
        return out.find('\n') != std::string::npos;
    }

    // No reader is left for the output.
    void CloseOutput() {
        ::close(out_);
        out_ = -1;
    }

    // Waits for the child's end, reading the rest of its output; its exit
    // code, -1 when a signal ended it.
    int Wait(std::string& out) {
        char buffer[4096];
        ssize_t got;
        while (out_ >= 0 && (got = ::read(out_, buffer, sizeof buffer)) > 0)
            out.append(buffer, static_cast<size_t>(got));
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    // -1 stands for "not held" in the three numbers below; the destructor goes by it after a
    // constructor that stopped halfway.
    int terminal_ = -1;
    int out_ = -1;
    int pid_ = -1;
    std::string progress_;
};

class DiscoverCommand : public ::testing::Test {
protected:
    // The lab is built once and shared by the tests of this fixture. Where it is unavailable lab_
    // stays empty, and the checks in SetUp() come before any test body that dereferences it.
    static void SetUpTestSuite() {
        if (!lab::Lab::Unavailable().empty()) return;
        lab_ = std::make_unique<lab::Lab>(ScannerLab());
    }
    static void TearDownTestSuite() { lab_.reset(); }

    void SetUp() override {
        LAB_REQUIRED();
        ASSERT_TRUE(lab_);
        // Every broadcast window of a run lasts 3 s.
        testing_support::WriteFile(dir_.File("shared/DiscoveryTimeout.ini"),
                                   "[BroadcastTimeout]\nTimeoutValue=3\n");
    }

    ProcessResult Discover(const std::vector<std::string>& extra = {}) { return DiscoverIn(*lab_, extra); }
    static ProcessResult DiscoverIn(const lab::Lab& lab, const std::vector<std::string>& extra) {
        std::vector<std::string> args = {"discover", "--config", ScannerConfiguration()};
        args.insert(args.end(), extra.begin(), extra.end());
        return lab.RunInManager(DiscoveryProgram(), args);
    }

    // The address is the one the lab gave the device, so this works only while lab_ is set, and
    // `device` must be the index that belongs to `shown` in ScannerLab().
    static std::string TabLine(size_t device, const Shown& shown) {
        return shown.name + "\t" + lab_->device(device).ipv4 + "\tV1/V2\t" + shown.location + "\t" +
               shown.model;
    }
    static std::set<std::string> ExpectedLines() { return {TabLine(0, kRowan), TabLine(1, kHazel)}; }

    static std::unique_ptr<lab::Lab> lab_;
    // Declared before the members that take paths from it: members are initialised in this order
    // and destroyed in reverse. GoogleTest makes a new fixture object for each test, so files
    // written by one test do not reach the next.
    testing_support::TempDir dir_;
    testing_support::ScopedRegistry registry_;
    // Exists for its initialiser: the folder has to be there before SetUp() writes the time-out
    // file into it. The value itself is not read.
    const bool sharedFolder_ = std::filesystem::create_directories(dir_.File("shared"));
    ScopedEnv allUsers_{"ALLUSERSPROFILE", dir_.File("shared")};
    ScopedEnv userProfile_{"USERPROFILE", dir_.File("profile")};
    ScopedEnv userName_{"USERNAME", "tester"};
    // IPv4 only: an older system does no IPv6 discovery.
    ScopedEnv osMajor_{"DISCOVERY_OS_MAJOR", "5"};
};

std::unique_ptr<lab::Lab> DiscoverCommand::lab_;

// An SNMPv3 run with an ID file that `id-file write` made: the SHA-256 /
// AES-256 user's device is listed, and only with the protocols it has.
TEST_F(DiscoverCommand, AnSnmpV3UserOfSha256AndAes256IsListedThroughAnIdFileOfTheCommand) {
    const ScopedEnv config("XDG_CONFIG_HOME", dir_.File("config"));
    const std::string idFile = dir_.File("keeper.id");
    std::filesystem::create_directories(dir_.File("profile/.ambrel"));
    testing_support::WriteFile(dir_.File("profile/.ambrel/Discovery.ini"),
                               "[SNMP]\nSNMPVersion=3\nIDFilePath=" + idFile + "\n");
    const std::string secureLine = kSecureScanner.name + "\t" + lab_->device(kSecureDevice).ipv4 + "\tV3\t" +
                                   kSecureScanner.location + "\t" + kSecureScanner.model;
    const struct {
        const char *auth, *priv;
        bool listed;
    } cases[] = {{"SHA-256", "AES-256", true}, {"SHA-256", "AES", false}, {"SHA", "AES-256", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.auth) + "/" + c.priv);
        const ProcessResult written = testing_support::RunProgram(
            DiscoveryProgram(),
            {"id-file", "write", idFile, "--user", kSecureUser.name, "--auth", c.auth, "--priv", c.priv},
            kSecureUser.authPassword + "\n" + kSecureUser.privPassword + "\n");
        ASSERT_EQ(written.exitCode, 0) << written.err;
        const ProcessResult run = Discover();
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::set<std::string> rows = LineSet(run.out);
        EXPECT_EQ(rows.count(secureLine), c.listed ? 1u : 0u) << run.out;
        EXPECT_EQ(rows.size(), c.listed ? 1u : 0u) << "SNMPv3 only: the SNMPv1 devices stay out\n" << run.out;
    }
}

TEST_F(DiscoverCommand, ListsTheWantedFamiliesAndRecordsThemAsLastDiscovered) {
    RegistryKey created;
    ASSERT_EQ(RegistryKey::Create(RegistryHive::CurrentUser, kLastDiscoveredKey, created), 0u);
    // It has the name the first row will use. A run that recorded nothing would leave this address
    // behind, and the comparison at the end would fail.
    ASSERT_EQ(created.SetString("0", "192.0.2.99"), 0u) << "a value of an earlier run, to be replaced";
    created = RegistryKey();

    const ProcessResult run = Discover();
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Compared as sets because the devices may answer in either order; the line count after it
    // catches a device that is listed twice.
    EXPECT_EQ(LineSet(run.out), ExpectedLines()) << run.out;
    EXPECT_EQ(Lines(run.out).size(), 2u) << "each device once:\n" << run.out;
    EXPECT_EQ(run.err, "") << "no progress without a terminal";

    // The list replaces the earlier one, in the order of the rows.
    std::vector<std::pair<std::string, std::string>> expected;
    // The expected values come from the rows as this run printed them, since their order is not
    // fixed: the first row's address is expected under "0", the second's under "1".
    const std::vector<std::string> rows = Lines(run.out);
    for (size_t i = 0; i < rows.size(); ++i) expected.emplace_back(std::to_string(i), AddressColumn(rows[i]));
    RegistryKey key;
    ASSERT_EQ(
        RegistryKey::Open(RegistryHive::CurrentUser, kLastDiscoveredKey, platform::RegistryAccess::Read, key),
        0u);
    std::vector<platform::RegistryValue> values;
    ASSERT_EQ(key.EnumValues(values), 0u);
    std::vector<std::pair<std::string, std::string>> stored;
    for (const platform::RegistryValue& value : values) {
        // The data of a string value is raw bytes that may include the closing NUL; one is taken
        // off so that the text compares equal to the column.
        std::string text(value.data.begin(), value.data.end());
        if (!text.empty() && text.back() == '\0') text.pop_back();
        stored.emplace_back(value.name, text);
    }
    // Makes the comparison independent of the order of enumeration. Names sort as text, which fits
    // the row order for up to ten rows; with more, "10" would come before "2".
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, expected);
}

// Each device is one JSON object on a line of its own, the same object as
// in the array.
TEST_F(DiscoverCommand, JsonLinesHoldTheSameRowsOneALine) {
    const ProcessResult run = Discover({"--json-lines"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto line = [](size_t device, const Shown& shown) {
        return "{\"name\": \"" + shown.name + "\", \"address\": \"" + lab_->device(device).ipv4 +
               "\", \"snmpVersion\": \"V1/V2\", \"location\": \"" + shown.location + "\", \"model\": \"" +
               shown.model + "\", \"answeredVersion\": \"1\"}";
    };
    EXPECT_EQ(LineSet(run.out), std::set<std::string>({line(0, kRowan), line(1, kHazel)})) << run.out;
    EXPECT_EQ(Lines(run.out).size(), 2u) << run.out;
}

TEST_F(DiscoverCommand, JsonHoldsTheSameRows) {
    const ProcessResult run = Discover({"--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // JsonObjects() would accept the objects without their array, so the brackets and the final
    // line break are checked here.
    ASSERT_TRUE(run.out.starts_with("[\n") && run.out.ends_with("\n]\n")) << run.out;
    const std::set<std::string> expected = {
        JsonObject(kRowan.name, lab_->device(0).ipv4, "V1/V2", kRowan.location, kRowan.model),
        JsonObject(kHazel.name, lab_->device(1).ipv4, "V1/V2", kHazel.location, kHazel.model)};
    EXPECT_EQ(JsonObjects(run.out), expected) << run.out;
}

// Every responder's outcome goes to standard error, the rows stay as they are.
TEST_F(DiscoverCommand, VerboseSaysWhyEachDeviceWasOrWasNotListed) {
    const ProcessResult run = Discover({"--verbose"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(LineSet(run.out), ExpectedLines()) << run.out;
    // The Aspen printer is the maker's but no family of the scanner driver's.
    const struct {
        size_t device;
        const char* outcome;
    } expected[] = {{0, "listed"}, {1, "listed"}, {2, "family rejected"}, {3, "family rejected"}};
    const std::vector<std::string> lines = Lines(run.err);
    for (const auto& device : expected) {
        // The whole line is compared, not a part of it. A count of exactly one also shows that a
        // device answering more than one broadcast is reported once.
        const std::string line = "discovery discover: " + lab_->device(device.device).ipv4 +
                                 " (IPv4, SNMPv1): " + device.outcome + ": sysObjectID " +
                                 ScannerLab().devices[device.device].sysObjectId;
        EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line << "\n" << run.err;
    }
    // Responders include the rejected devices: four answer although two are listed.
    EXPECT_NE(run.err.find("discovery discover: IPv4 SNMPv1 broadcast (3 s): 4 responders\n"),
              std::string::npos)
        << run.err;
}

// --timeout reaches the actual broadcasts (the dummy one keeps its 3 s); a
// time-out file the run cannot use is named once.
TEST_F(DiscoverCommand, TheRunsOwnTimeOutReplacesTheFileAndABadFileIsNamed) {
    testing_support::WriteFile(dir_.File("shared/DiscoveryTimeout.ini"),
                               "[BroadcastTimeout]\nTimeoutValue=99\n");
    const ProcessResult run = Discover({"--timeout=4", "-4", "--verbose"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(LineSet(run.out), ExpectedLines()) << run.out;
    const std::vector<std::string> lines = Lines(run.err);
    const auto count = [&lines](const std::string& part) {
        return std::count_if(lines.begin(), lines.end(), [&part](const std::string& line) {
            return line.find(part) != std::string::npos;
        });
    };
    EXPECT_EQ(count("[BroadcastTimeout] TimeoutValue=99 is not 3 to 30 seconds and is not used"), 1)
        << run.err;
    EXPECT_EQ(count("IPv4 SNMPv1 broadcast (4 s): 4 responders"), 1) << run.err;
    EXPECT_EQ(count("IPv4 SNMPv2c broadcast (4 s): 4 responders"), 1) << run.err;
    // Every other broadcast is a dummy one.
    EXPECT_EQ(count(" broadcast ("), count("dummy broadcast (3 s)") + count(" broadcast (4 s)")) << run.err;
}

// -6 leaves this run without its IPv4 search; this system does no IPv6
// discovery, so nothing is searched and nothing listed.
TEST_F(DiscoverCommand, IPv6OnlyLeavesTheIPv4SearchOut) {
    // Leaving nothing to search by option still ends with 0 and an empty list, unlike the registry
    // setting in the next test, which ends with 1.
    const ProcessResult run = Discover({"-6", "--verbose"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "");
    // The text is common to the dummy and the actual broadcast lines, so its absence rules out
    // both.
    EXPECT_EQ(run.err.find("broadcast ("), std::string::npos) << run.err;
}

// --range searches the range given for this run, even with the user's
// TCP/IP search switched off, and stores nothing of it.
TEST_F(DiscoverCommand, ARangeOfThisRunListsOnlyTheDevicesInIt) {
    RegistryKey key;
    ASSERT_EQ(RegistryKey::Create(RegistryHive::CurrentUser, kDiscoveryKey, key), 0u);
    ASSERT_EQ(key.SetDword("DoIpDiscovery", 0), 0u);
    const std::string hazel = lab_->device(1).ipv4;
    const ProcessResult run = Discover({"--range", hazel + "-" + hazel, "--verbose"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, TabLine(1, kHazel) + "\n");
    const std::string rowan = "discovery discover: " + lab_->device(0).ipv4 + " (IPv4, SNMPv1): out of range";
    EXPECT_NE(run.err.find(rowan), std::string::npos) << run.err;

    std::vector<platform::RegistryValue> values;
    ASSERT_EQ(key.EnumValues(values), 0u);
    std::vector<std::string> names;
    for (const platform::RegistryValue& value : values) names.push_back(value.name);
    EXPECT_EQ(names, std::vector<std::string>{"DoIpDiscovery"}) << "the range is this run's only";
}

// The manager on two links with subnets of their own, made in `order`, and a
// scanner on each; a third one on the first link is set up for another
// subnet and answers from there.
lab::LabLayout TwoLinks(const std::vector<int>& order) {
    lab::LabLayout layout;
    layout.segments = 2;
    layout.secondSubnetSegment = 1;
    layout.managerLinkOrder = order;
    layout.devices = {MakersDevice(".2.3.24.1", kRowan), MakersDevice(".2.3.14.3", kHazel),
                      MakersDevice(".2.3.24.1", {"Stray scanner", "Nowhere", "Rowan-2400"})};
    layout.devices[1].segment = 1;
    layout.devices[2].foreignIpv4 = "192.0.2.77/24";
    return layout;
}

// A responder in the subnet of any link is local, whichever link comes
// first; the range shown stays the first link's, and one in no subnet of the
// manager is still out of range.
TEST_F(DiscoverCommand, ADeviceOnEitherLinkIsListedWhicheverLinkComesFirst) {
    const struct {
        std::vector<int> order;
        const char* range;
        const char* subnets;
    } cases[] = {
        {{0, 1}, "198.51.100.0 to 198.51.100.255", "198.51.100.1/24 (seg0), 203.0.113.1/24 (seg1)"},
        {{1, 0}, "203.0.113.0 to 203.0.113.255", "203.0.113.1/24 (seg1), 198.51.100.1/24 (seg0)"},
    };
    for (const auto& c : cases) {
        const std::string order = c.subnets;
        lab::Lab lab(TwoLinks(c.order));
        ASSERT_EQ(lab.device(1).ipv4.rfind("203.0.113.", 0), 0u) << lab.device(1).ipv4;
        const ProcessResult run = DiscoverIn(lab, {"--verbose"});
        ASSERT_EQ(run.exitCode, 0) << order << ": " << run.err;
        const std::set<std::string> expected = {
            kRowan.name + "\t" + lab.device(0).ipv4 + "\tV1/V2\t" + kRowan.location + "\t" + kRowan.model,
            kHazel.name + "\t" + lab.device(1).ipv4 + "\tV1/V2\t" + kHazel.location + "\t" + kHazel.model};
        EXPECT_EQ(LineSet(run.out), expected) << order << "\n" << run.err;
        const std::vector<std::string> lines = Lines(run.err);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), "discovery discover: local subnets: " + order) << run.err;
        const std::string stray = "discovery discover: 192.0.2.77 (IPv4, SNMPv1): out of range: IPv4 range " +
                                  std::string(c.range) + " or local subnets " + order;
        EXPECT_EQ(std::count(lines.begin(), lines.end(), stray), 1) << stray << "\n" << run.err;
    }
}

// Broadcasts stop at the router, so a local-subnet search lists only the
// link's device; a range search over the routed subnet asks its addresses
// one by one, in SNMPv1 and SNMPv2c, and lists the devices behind the router
// (real snmpd on all three; one answers SNMPv2c only).
TEST_F(DiscoverCommand, ARangeBehindTheRouterIsAskedByUnicast) {
    const Shown kBirch{"Annex scanner", "Annex", "Birch-20"};
    lab::LabLayout layout;
    layout.routerSegment = 0;
    layout.devices = {MakersDevice(".2.3.24.1", kRowan), MakersDevice(".2.3.14.3", kHazel),
                      MakersDevice(".2.3.24.2", kBirch)};
    layout.devices[1].behindRouter = true;
    layout.devices[2].behindRouter = true;
    layout.devices[2].communityVersions = "v2c";
    lab::Lab lab(layout);
    const auto line = [&lab](size_t device, const Shown& shown) {
        return shown.name + "\t" + lab.device(device).ipv4 + "\tV1/V2\t" + shown.location + "\t" +
               shown.model;
    };

    const ProcessResult subnet = DiscoverIn(lab, {});
    ASSERT_EQ(subnet.exitCode, 0) << subnet.err;
    EXPECT_EQ(LineSet(subnet.out), std::set<std::string>{line(0, kRowan)}) << subnet.err;

    const ProcessResult routed = DiscoverIn(lab, {"--range", lab.router().routedSubnet4, "--json-lines"});
    ASSERT_EQ(routed.exitCode, 0) << routed.err;
    const std::vector<std::string> rows = Lines(routed.out);
    ASSERT_EQ(rows.size(), 2u) << routed.out << routed.err;
    const auto rowOf = [&rows](const std::string& address) {
        for (const std::string& row : rows)
            if (row.find("\"address\": \"" + address + "\"") != std::string::npos) return row;
        return std::string();
    };
    EXPECT_NE(rowOf(lab.device(1).ipv4).find("\"answeredVersion\": \"1\""), std::string::npos) << routed.out;
    EXPECT_NE(rowOf(lab.device(2).ipv4).find("\"answeredVersion\": \"2c\""), std::string::npos) << routed.out;
    EXPECT_NE(rowOf(lab.device(2).ipv4).find("\"name\": \"" + kBirch.name + "\""), std::string::npos)
        << routed.out;

    // On a terminal, the progress line counts the addresses asked while the
    // sweep, slowed to ten a second, goes on.
    const std::string net = lab.device(1).ipv4.substr(0, lab.device(1).ipv4.rfind('.'));
    InteractiveRun slow(lab, {"discover", "--config", ScannerConfiguration(), "--range",
                              net + ".1-" + net + ".40", "--sweep-rate", "10"});
    ASSERT_TRUE(slow.started());
    const std::string escaped = std::regex_replace(net, std::regex("\\."), "\\.");
    EXPECT_TRUE(slow.WaitForProgress(
        std::regex("Searching " + escaped + "\\.1-" + escaped + "\\.40: [1-9][0-9]? of 40 addresses asked"),
        std::chrono::seconds(30)))
        << slow.progress();
    ASSERT_EQ(::kill(slow.pid(), SIGINT), 0);
    std::string out;
    EXPECT_EQ(slow.Wait(out), 130);
}

TEST_F(DiscoverCommand, NothingSelectedToSearchFailsClearly) {
    RegistryKey key;
    ASSERT_EQ(RegistryKey::Create(RegistryHive::CurrentUser, kDiscoveryKey, key), 0u);
    // Switches the IP search off in the caller's stored settings; no command-line option takes
    // part.
    ASSERT_EQ(key.SetDword("DoIpDiscovery", 0), 0u);
    const ProcessResult run = Discover();
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("nothing is selected to search"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
}

TEST_F(DiscoverCommand, CtrlCStopsTheRunAndPrintsWhatWasFound) {
    InteractiveRun run(*lab_, {"discover", "--config", ScannerConfiguration()});
    ASSERT_TRUE(run.started());
    // Once a device is listed the actual broadcast is still open for a while.
    ASSERT_TRUE(
        run.WaitForProgress(std::regex("IPv4 SNMPv1 broadcast \\(3 s\\), [0-9]+ responders, [1-9][0-9]* "
                                       "devices identified"),
                            std::chrono::seconds(30)))
        << run.progress();
    // Sent straight to the child, not typed at the terminal. The expected 130 is 128 plus the
    // signal's number 2 and must be the program's own exit code: a child killed by the signal
    // would give -1 from Wait().
    ASSERT_EQ(::kill(run.pid(), SIGINT), 0);
    std::string out;
    EXPECT_EQ(run.Wait(out), 130);

    const std::vector<std::string> lines = Lines(out);
    ASSERT_FALSE(lines.empty()) << "the device found before the stop is printed";
    // The stop may come after one or both devices were identified, so each printed row must be an
    // expected one, but not every expected row has to be there.
    const std::set<std::string> expected = ExpectedLines();
    for (const std::string& line : lines) EXPECT_TRUE(expected.count(line)) << line;
    const std::string managerLink = NamespaceLinkText("/run/netns/" + lab_->managerNamespace());
    ASSERT_FALSE(managerLink.empty());
    // Wait() has already collected the command itself, so a process found here would be one it
    // left behind. This holds only as long as the lab keeps no process of its own in the manager
    // namespace.
    EXPECT_EQ(ProcessesInNamespace(managerLink), std::vector<int>{}) << "nothing of the run is left";
}

// A reader of the output gets the first row while the run goes on: the
// Ctrl-C sent only after that row was read still finds the run open. What
// the reader has then are whole rows, and an array without its end.
TEST_F(DiscoverCommand, RowsReachAPipeAsTheyAreListed) {
    const std::string interrupted = "discovery discover: interrupted; the devices found so far are listed";
    const struct {
        const char* option;
        std::string trailer;  // after the interruption's message
    } formats[] = {{nullptr, ""}, {"--json", " (the JSON array is left unclosed)"}, {"--json-lines", ""}};
    for (const auto& format : formats) {
        SCOPED_TRACE(format.option ? format.option : "lines");
        std::vector<std::string> args = {"discover", "--config", ScannerConfiguration()};
        if (format.option) args.push_back(format.option);
        InteractiveRun run(*lab_, args, dir_.File("err.txt"));
        ASSERT_TRUE(run.started());
        std::string out;
        ASSERT_TRUE(run.ReadFirstLine(out, std::chrono::seconds(30))) << out;
        ASSERT_EQ(::kill(run.pid(), SIGINT), 0);
        EXPECT_EQ(run.Wait(out), 130) << "the run was still open when its first row came";
        EXPECT_EQ(testing_support::ReadFile(dir_.File("err.txt")), interrupted + format.trailer + "\n");

        if (!format.option) {
            ASSERT_TRUE(out.ends_with("\n")) << out;
            for (const std::string& line : Lines(out)) EXPECT_TRUE(ExpectedLines().count(line)) << line;
        } else if (std::string(format.option) == "--json") {
            EXPECT_TRUE(out.starts_with("[\n  {\n")) << out;
            EXPECT_FALSE(out.ends_with("]\n")) << "no closing bracket for a cut list:\n" << out;
            const std::set<std::string> expected = {
                JsonObject(kRowan.name, lab_->device(0).ipv4, "V1/V2", kRowan.location, kRowan.model),
                JsonObject(kHazel.name, lab_->device(1).ipv4, "V1/V2", kHazel.location, kHazel.model)};
            const std::set<std::string> objects = JsonObjects(out);
            EXPECT_FALSE(objects.empty()) << out;
            for (const std::string& object : objects) EXPECT_TRUE(expected.count(object)) << object;
        } else {
            ASSERT_TRUE(out.ends_with("\n")) << out;
            for (const std::string& line : Lines(out))
                EXPECT_TRUE(line.starts_with("{\"name\": \"") && line.ends_with("\"}")) << line;
        }
    }
}

// A reader that went away ends the run at the first row, with a reason and
// exit code 1, not by SIGPIPE.
TEST_F(DiscoverCommand, AnOutputWithoutReaderStopsTheRunWithAnError) {
    InteractiveRun run(*lab_, {"discover", "--config", ScannerConfiguration(), "--json"},
                       dir_.File("err.txt"));
    ASSERT_TRUE(run.started());
    run.CloseOutput();
    std::string out;
    EXPECT_EQ(run.Wait(out), 1);
    EXPECT_EQ(testing_support::ReadFile(dir_.File("err.txt")),
              "discovery discover: cannot write the device list: Broken pipe; the run was stopped\n");
}

// All four devices answer the dummy broadcast and then the actual one; the
// progress line counts each of them once.
TEST_F(DiscoverCommand, TheProgressCountsEachRespondingDeviceOnce) {
    // The pattern "(?!)" below can never match, so the call returns only at the end of the run or
    // at the limit, and its false is expected. Reading all along also keeps the child from
    // blocking on a full terminal.
    InteractiveRun run(*lab_, {"discover", "--config", ScannerConfiguration()});
    ASSERT_TRUE(run.started());
    // Reads the progress until the run ends.
    run.WaitForProgress(std::regex("(?!)"), std::chrono::seconds(60));
    std::string out;
    EXPECT_EQ(run.Wait(out), 0);

    const std::string& progress = run.progress();
    // Both kinds of broadcast last 3 s here, so the wording before the time is what keeps the
    // counts of the dummy one out.
    const std::regex actualBroadcast("IPv4 SNMPv1 broadcast \\(3 s\\), ([0-9]+) responders");
    std::vector<int> counts;
    for (auto match = std::sregex_iterator(progress.begin(), progress.end(), actualBroadcast);
         match != std::sregex_iterator(); ++match)
        counts.push_back(std::stoi((*match)[1]));
    ASSERT_FALSE(counts.empty()) << progress;
    // The highest count catches an excess at any moment, such as 8 if the answers to both
    // broadcasts were added up; the last one shows that no device was missed by the end.
    EXPECT_EQ(*std::max_element(counts.begin(), counts.end()), 4) << progress;
    EXPECT_EQ(counts.back(), 4) << progress;
}

// These end before anything is probed or sent, so they run without the lab.
TEST(DiscoverCommandErrors, BadArgumentsAndConfigurationsFailClearly) {
    testing_support::TempDir dir;
    testing_support::WriteFile(dir.File("broken.bin"), "not an archive");
    // The scanner driver's source, naming a language library that is nowhere.
    std::string source = testing_support::ReadFile(std::string(DISCOVERY_EXAMPLES_DIR) + "/wia.xml");
    const size_t name = source.find("DiscoveryLang.dll");
    ASSERT_NE(name, std::string::npos);
    source.replace(name, std::strlen("DiscoveryLang.dll"), "MissingLang.dll");
    testing_support::WriteFile(dir.File("nolang.xml"), source);
    struct Row {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    };
    const Row rows[] = {
        {{"discover"}, 2, "discovery discover: --config FILE or --caller-mode is needed"},
        {{"discover", "--json"}, 2, "discovery discover: --config FILE or --caller-mode is needed"},
        {{"discover", "--caller-mode", "163", "--json", "--json-lines"},
         2,
         "discovery discover: --json and --json-lines exclude each other"},
        {{"discover", "--caller-mode", "163", "--json-lines", "--json"},
         2,
         "discovery discover: --json and --json-lines exclude each other"},
        {{"discover", "--config"}, 2, "discovery discover: missing value for --config"},
        {{"discover", "--caller-mode", "x"}, 2, "discovery discover: --caller-mode must be 141 or 163"},
        {{"discover", "--caller-mode", "129"}, 2, "discovery discover: --caller-mode must be 141 or 163"},
        {{"discover", "--caller-mode", "-1"}, 2, "use --config FILE"},
        {{"discover", "--caller-mode", "163", "--config", dir.File("x.bin")},
         2,
         "discovery discover: --config and --caller-mode exclude each other"},
        {{"discover", "--config", dir.File("x.bin"), "--fast"},
         2,
         "discovery discover: unknown option '--fast'"},
        {{"discover", "--config", dir.File("missing.bin")}, 1, "missing.bin"},
        {{"discover", "--config", dir.File("broken.bin"), "--json"}, 1, "broken.bin"},
        {{"discover", "--config", dir.File("nolang.xml")},
         1,
         "discovery discover: the language library \"MissingLang.dll\" could not be loaded (looked for as "
         "given, in "},
    };
    for (const Row& row : rows) {
        const ProcessResult result = testing_support::RunProgram(DiscoveryProgram(), row.args);
        EXPECT_EQ(result.exitCode, row.exitCode) << row.args.back();
        EXPECT_NE(result.err.find(row.message), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "") << "nothing is listed for a caller that cannot run";
    }
}

}  // namespace
