// The backend under a real cupsd: a scheduler of the test's own (its own
// configuration, folders and socket, started and ended by its process id)
// runs inside the lab's manager namespace, so that the discovery the backend
// runs for `lpinfo -v` goes out on the lab's links only. cupsd runs the
// backend as it runs every world-executable backend: as the unprivileged
// user lp.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lab/lab.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

namespace {

using testing_support::ProcessResult;

const std::string kEnterprise = DISCOVERY_ENTERPRISE_ARC;
constexpr const char* kCupsBackends = "/usr/lib/cups/backend";
constexpr const char* kCupsDaemons = "/usr/lib/cups";

struct Shown {
    std::string name, location, model;
};

// A device of the maker that answers a legacy caller's reads with `shown`.
lab::DeviceSetup MakersDevice(const std::string& arc, const Shown& shown) {
    lab::DeviceSetup device;
    device.sysObjectId = kEnterprise + arc;
    device.overrides = {{kEnterprise + ".2.3.50.1.2.3.1.2.1.1", "octet_str", shown.name},
                        {kEnterprise + ".2.3.50.1.2.3.1.2.1", "octet_str", shown.name},
                        {kEnterprise + ".2.3.50.1.2.4.1.4.1.1", "octet_str", shown.location},
                        {kEnterprise + ".2.3.50.1.2.3.1.3.1", "octet_str", shown.model}};
    device.extraConfig = "sysname " + shown.model + "\n";
    return device;
}

// Texts with a quote and a backslash, which the device line escapes and
// cupsd must read back as they were.
const Shown kPrinter{"Print \"room\" A", "Basement \\ east", "Aspen-3120"};
const Shown kCopier{"Copier", "First floor", "Birch-2900"};

lab::LabLayout PrinterLab() {
    lab::LabLayout layout;
    // Families that the legacy caller 163 searches by default.
    layout.devices.push_back(MakersDevice(".2.3.30.1", kPrinter));
    layout.devices.push_back(MakersDevice(".2.3.31.2", kCopier));
    // A family of the maker that no legacy caller lists, and another maker.
    layout.devices.push_back(MakersDevice(".2.3.24.1", {"Scanner", "Lobby", "Rowan-2400"}));
    lab::DeviceSetup foreign;
    foreign.sysObjectId = "1.3.6.1.4.1.8072.3.2.10";
    layout.devices.push_back(foreign);
    return layout;
}

// One device of `lpinfo -l -v`: its attributes by name.
using DeviceAttributes = std::map<std::string, std::string>;

// "Device: uri = X" starts a device, "        name = value" lines follow.
std::map<std::string, DeviceAttributes> LongListing(const std::string& text) {
    std::map<std::string, DeviceAttributes> devices;
    DeviceAttributes* current = nullptr;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        const size_t equals = line.find(" = ");
        if (equals == std::string::npos) continue;
        const std::string value = line.substr(equals + 3);
        if (line.starts_with("Device: uri")) {
            current = &devices[value];
        } else if (current) {
            const size_t first = line.find_first_not_of(' ');
            (*current)[line.substr(first, equals - first)] = value;
        }
    }
    return devices;
}

void MakeLink(const std::string& target, const std::string& link) {
    std::filesystem::create_symlink(target, link);
}

// The folders and configuration of a scheduler of the test's own, below a
// folder that cupsd's user can enter (cupsd checks that its backends and
// their folder are root's and not writable by others).
class OwnScheduler {
public:
    explicit OwnScheduler(const std::string& settingsText) {
        ::chmod(dir_.path().c_str(), 0755);
        for (const char* folder : {"conf", "conf/ppd", "serverbin", "serverbin/backend", "state", "cache",
                                   "spool", "spool/tmp", "log", "shared", "ssl"})
            std::filesystem::create_directories(dir_.File(folder));
        for (const char* folder : {"daemon", "filter", "cgi-bin", "monitor", "notifier", "driver"})
            MakeLink(std::string(kCupsDaemons) + "/" + folder, dir_.File("serverbin/") + folder);
        // cupsd 2.4 starts cups-deviced, and so every backend of a device
        // listing, with an environment of its own that leaves out the
        // variables of SetEnv and PassEnv; the backend under its name is a
        // wrapper that sets what those lines would.
        const std::string wrapper = dir_.File("serverbin/backend/ambrel");
        testing_support::WriteFile(wrapper, "#!/bin/sh\nexport DISCOVERY_CUPS_CONFIG='" +
                                                dir_.File("cups-backend.conf") +
                                                "'\nexport DISCOVERY_HKLM_DB='" + dir_.File("hklm.db") +
                                                "'\nexport ALLUSERSPROFILE='" + dir_.File("shared") +
                                                // IPv4 only: an older system does no IPv6 discovery.
                                                "'\nexport DISCOVERY_OS_MAJOR=5\nexec '" +
                                                testing_support::BuildBinFolder() + "/ambrel' \"$@\"\n");
        ::chmod(wrapper.c_str(), 0755);
        MakeLink(std::string(kCupsBackends) + "/socket", dir_.File("serverbin/backend/socket"));

        testing_support::WriteFile(dir_.File("cups-backend.conf"), settingsText);
        // Every broadcast window of the run lasts 3 s.
        testing_support::WriteFile(dir_.File("shared/DiscoveryTimeout.ini"),
                                   "[BroadcastTimeout]\nTimeoutValue=3\n");
        testing_support::WriteFile(
            dir_.File("conf/cups-files.conf"),
            "ServerRoot " + dir_.File("conf") + "\nServerBin " + dir_.File("serverbin") +
                "\nDataDir /usr/share/cups\nStateDir " + dir_.File("state") + "\nCacheDir " +
                dir_.File("cache") + "\nRequestRoot " + dir_.File("spool") + "\nTempDir " +
                dir_.File("spool/tmp") + "\nServerKeychain " + dir_.File("ssl") + "\nAccessLog " +
                dir_.File("log/access_log") + "\nErrorLog " + dir_.File("log/error_log") + "\nPageLog " +
                dir_.File("log/page_log") + "\nUser lp\nGroup lp\nSystemGroup root\n");
        testing_support::WriteFile(
            dir_.File("conf/cupsd.conf"),
            "Listen " + socket() +
                "\nLogLevel debug\nBrowsing No\nBrowseLocalProtocols none\nWebInterface No\n"
                "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
    }

    std::string socket() const { return dir_.File("cups.sock"); }
    std::string errorLog() const { return testing_support::ReadFile(dir_.File("log/error_log")); }
    std::vector<std::string> Args() const {
        return {"-f", "-c", dir_.File("conf/cupsd.conf"), "-s", dir_.File("conf/cups-files.conf")};
    }

private:
    testing_support::TempDir dir_;
};

// A CUPS client command against the scheduler's socket.
ProcessResult Client(const OwnScheduler& scheduler, const std::string& program,
                     const std::vector<std::string>& args) {
    const testing_support::ScopedEnv server("CUPS_SERVER", scheduler.socket());
    return testing_support::RunProgram(program, args);
}

class CupsdLab : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!lab::Lab::Unavailable().empty()) return;
        lab_ = std::make_unique<lab::Lab>(PrinterLab());
    }
    static void TearDownTestSuite() { lab_.reset(); }

    void SetUp() override {
        LAB_REQUIRED();
        ASSERT_TRUE(lab_);
        ASSERT_TRUE(std::filesystem::exists("/usr/sbin/cupsd")) << "cupsd is needed (scripts/install-deps)";
    }

    // Starts cupsd in the manager namespace and waits until it answers (a
    // guard against a hang, not a measure).
    void Start(const OwnScheduler& scheduler) {
        {
            lab::ScopedManagerNamespace inside(*lab_);
            cupsd_ =
                std::make_unique<testing_support::BackgroundProcess>("/usr/sbin/cupsd", scheduler.Args());
        }
        ASSERT_TRUE(cupsd_->started());
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < until) {
            if (!cupsd_->Running()) break;
            if (Client(scheduler, "/usr/bin/lpstat", {"-r"}).exitCode == 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        FAIL() << "cupsd did not answer:\n" << scheduler.errorLog();
    }

    void TearDown() override {
        if (!cupsd_) return;
        // cupsd ends its helpers and backends on SIGTERM.
        if (cupsd_->Running()) ::kill(cupsd_->pid(), SIGTERM);
        cupsd_->Wait(std::chrono::seconds(30));
        cupsd_.reset();
    }

    static std::unique_ptr<lab::Lab> lab_;
    std::unique_ptr<testing_support::BackgroundProcess> cupsd_;
};

std::unique_ptr<lab::Lab> CupsdLab::lab_;

TEST_F(CupsdLab, LpinfoListsExactlyTheMakersDevicesAndLpadminTakesTheirUri) {
    OwnScheduler scheduler("caller-mode = 163\ntimeout = 8\n");
    Start(scheduler);
    if (HasFatalFailure()) return;

    const ProcessResult listed = Client(scheduler, "/usr/sbin/lpinfo", {"--timeout", "30", "-l", "-v"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err << "\n" << scheduler.errorLog();
    std::map<std::string, DeviceAttributes> devices = LongListing(listed.out);
    // The socket backend's own line names its scheme only.
    devices.erase("socket");
    const auto expected = [](size_t device, const Shown& shown) {
        const std::string address = lab_->device(device).ipv4;
        return std::pair{"socket://" + address + ":9100",
                         DeviceAttributes{{"class", "network"},
                                          {"info", shown.name + " (" + address + ")"},
                                          {"make-and-model", "Ambrel " + shown.model},
                                          {"device-id", "MFG:Ambrel;MDL:" + shown.model + ";"},
                                          {"location", shown.location}}};
    };
    const std::map<std::string, DeviceAttributes> wanted = {expected(0, kPrinter), expected(1, kCopier)};
    EXPECT_EQ(devices, wanted) << listed.out << "\n" << scheduler.errorLog();

    const std::string uri = "socket://" + lab_->device(1).ipv4 + ":9100";
    const ProcessResult added =
        Client(scheduler, "/usr/sbin/lpadmin", {"-p", "test", "-v", uri, "-E", "-m", "raw"});
    ASSERT_EQ(added.exitCode, 0) << added.err << "\n" << scheduler.errorLog();
    const ProcessResult queue = Client(scheduler, "/usr/bin/lpstat", {"-v", "test"});
    EXPECT_EQ(queue.exitCode, 0) << queue.err;
    EXPECT_EQ(queue.out, "device for test: " + uri + "\n");
}

// The backend's own time-out ends a run that would take longer (here its
// two broadcast windows of 3 s each) and says so in cupsd's log.
TEST_F(CupsdLab, TheBackendsTimeOutStopsTheRun) {
    OwnScheduler scheduler("timeout = 1\n");
    Start(scheduler);
    if (HasFatalFailure()) return;
    const ProcessResult listed = Client(scheduler, "/usr/sbin/lpinfo", {"--timeout", "30", "-l", "-v"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err << "\n" << scheduler.errorLog();
    std::map<std::string, DeviceAttributes> devices = LongListing(listed.out);
    devices.erase("socket");
    EXPECT_EQ(devices, (std::map<std::string, DeviceAttributes>{})) << listed.out;
    EXPECT_NE(
        scheduler.errorLog().find("ambrel: the run was stopped after its time-out of 1 s; 0 devices listed"),
        std::string::npos)
        << scheduler.errorLog();
}

}  // namespace
