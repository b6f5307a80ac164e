// The discovery dialog in a real window. A host process, `discovery dialog
// discover`, calls the library's export (built into it) as a driver does; its
// window is on an X server of the test's own, it searches the lab's agents
// from the lab's manager namespace, and the test works it from the keyboard
// alone (xdotool), as a person without a mouse would.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <xcb/xcb.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "discovery/Spooler.h"
#include "lab/lab.h"
#include "platform/registry.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"
#include "x_server.h"

namespace {

using platform::RegistryHive;
using platform::RegistryKey;
using testing_support::BackgroundProcess;
using testing_support::ProcessResult;
using testing_support::ScopedEnv;

const std::string kEnterprise = DISCOVERY_ENTERPRISE_ARC;
constexpr const char* kLastDiscoveredKey = "Software\\Ambrel\\Discovery\\LastDiscovered";
constexpr const char* kXdotool = "/usr/bin/xdotool";
const lab::V3User kSurveyor{"surveyor", "SHA", "auth-secret-7", "AES", "priv-secret-7"};
// Guards against a hang, not measures.
constexpr auto kWindowLimit = std::chrono::seconds(30);
constexpr auto kRunLimit = std::chrono::seconds(40);

std::string DiscoveryProgram() {
    return testing_support::BuildBinFolder() + "/discovery";
}
std::string ScannerConfiguration() {
    return std::string(DISCOVERY_EXAMPLES_DIR) + "/wia.bin";
}

lab::DeviceSetup MakersDevice(const std::string& arc, const std::string& name) {
    lab::DeviceSetup device;
    device.sysObjectId = kEnterprise + arc;
    device.overrides = {{kEnterprise + ".2.3.50.1.2.3.1.2.1.1", "octet_str", name}};
    return device;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

std::string ValueOf(const std::vector<std::string>& lines, const std::string& key) {
    for (const std::string& line : lines)
        if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
    return {};
}

class DialogEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!lab::Lab::Unavailable().empty()) return;
        lab::LabLayout layout;
        layout.devices.push_back(MakersDevice(".2.3.24.1", "Lobby scanner"));  // Rowan: listed
        layout.devices.push_back(MakersDevice(".2.3.14.3", "Office MFP"));     // Hazel: listed
        layout.devices.push_back(MakersDevice(".2.3.31.2", "Print room"));     // Aspen: not searched
        // Hazel, SNMPv3 only: listed only with the SNMPv3 credentials.
        lab::DeviceSetup secure = MakersDevice(".2.3.14.4", "Secure MFP");
        secure.community.clear();
        secure.users = {kSurveyor};
        layout.devices.push_back(secure);
        lab_ = std::make_unique<lab::Lab>(layout);
    }
    static void TearDownTestSuite() { lab_.reset(); }

    void SetUp() override {
        LAB_REQUIRED();
        ASSERT_TRUE(lab_);
        ASSERT_TRUE(x_.running()) << "Xvfb is not installed or did not start";
        ASSERT_EQ(::chmod(dir_.File("runtime").c_str(), 0700), 0);
        testing_support::WriteFile(dir_.File("shared/DiscoveryTimeout.ini"),
                                   "[BroadcastTimeout]\nTimeoutValue=3\n");
        // The end of the run shows in the last-discovered list, which is
        // only written where its key exists.
        RegistryKey key;
        ASSERT_EQ(RegistryKey::Create(RegistryHive::CurrentUser, kLastDiscoveredKey, key), 0u);
    }

    // A program in the lab's manager namespace, where the broadcasts go out.
    static std::unique_ptr<BackgroundProcess> StartInManager(const std::vector<std::string>& args) {
        lab::ScopedManagerNamespace inside(*lab_);
        return std::make_unique<BackgroundProcess>(DiscoveryProgram(), args);
    }
    static ProcessResult Xdotool(const std::vector<std::string>& args) {
        BackgroundProcess run(kXdotool, args);
        return run.Wait(kWindowLimit);
    }
    // The first window whose title matches `pattern`, once there is one;
    // empty when none came.
    static std::string WindowNamed(const std::string& pattern) {
        const ProcessResult found = Xdotool({"search", "--sync", "--name", pattern});
        const std::vector<std::string> windows = Lines(found.out);
        return found.exitCode == 0 && !windows.empty() ? windows[0] : std::string();
    }
    static bool Focus(const std::string& window) {
        return Xdotool({"windowfocus", "--sync", window}).exitCode == 0;
    }
    // The host calls the discovery export for the scanner driver; `window`
    // is the dialog's window once it shows.
    static void OpenDiscoveryDialog(std::unique_ptr<BackgroundProcess>& host, std::string& window) {
        host = StartInManager({"dialog", "discover", "--config", ScannerConfiguration()});
        ASSERT_TRUE(host->started());
        window = WindowNamed("^Ambrel Device Discovery$");
        ASSERT_FALSE(window.empty()) << "the dialog did not open: "
                                     << host->Wait(std::chrono::seconds(1)).err;
    }
    // Each step at a person's pace: it lands once the window has taken the
    // last.
    static void Steps(const std::vector<std::vector<std::string>>& steps) {
        for (const std::vector<std::string>& step : steps) {
            ASSERT_EQ(Xdotool(step).exitCode, 0) << step.at(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }
    // In the discovery dialog with the focus on a row of the list: Space
    // selects it; OK is four controls on (Start, Advanced, Manual Selection,
    // OK).
    static void SelectTheRowAndPressOk() {
        ASSERT_EQ(Xdotool({"key", "--clearmodifiers", "space"}).exitCode, 0);
        ASSERT_EQ(Xdotool({"key", "--clearmodifiers", "--delay", "100", "Tab", "Tab", "Tab", "Tab", "space"})
                      .exitCode,
                  0);
    }
    // Waits until the run has recorded its last-discovered list.
    static bool WaitForRunEnd() {
        const auto until = std::chrono::steady_clock::now() + kRunLimit;
        while (std::chrono::steady_clock::now() < until) {
            RegistryKey key;
            std::string first;
            if (RegistryKey::Open(RegistryHive::CurrentUser, kLastDiscoveredKey,
                                  platform::RegistryAccess::Read, key) == 0u) {
                platform::RegistryValue value;
                if (key.GetValue("0", value) == 0u) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    static std::unique_ptr<lab::Lab> lab_;
    sample::XServer x_;
    testing_support::TempDir dir_;
    testing_support::ScopedRegistry registry_;
    const bool folders_ = std::filesystem::create_directories(dir_.File("shared")) &&
                          std::filesystem::create_directories(dir_.File("runtime"));
    ScopedEnv display_{"DISPLAY", x_.display()};
    ScopedEnv platform_{"QT_QPA_PLATFORM", std::nullopt};
    ScopedEnv runtime_{"XDG_RUNTIME_DIR", dir_.File("runtime")};
    ScopedEnv config_{"XDG_CONFIG_HOME", dir_.File("config")};
    ScopedEnv allUsers_{"ALLUSERSPROFILE", dir_.File("shared")};
    ScopedEnv userProfile_{"USERPROFILE", dir_.File("profile")};
    ScopedEnv userName_{"USERNAME", "tester"};
    ScopedEnv osMajor_{"DISCOVERY_OS_MAJOR", "5"};
};

std::unique_ptr<lab::Lab> DialogEndToEnd::lab_;

// A top-level window of another client at a place of its own, as a host's
// window is to the dialog (there is no window manager to move it).
class HostWindow {
public:
    HostWindow(const std::string& display, int16_t x, int16_t y)
        : connection_(xcb_connect(display.c_str(), nullptr)) {
        if (xcb_connection_has_error(connection_)) return;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, x, y, 320, 240, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(connection_, window_);
        xcb_flush(connection_);
    }
    ~HostWindow() { xcb_disconnect(connection_); }
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;
    std::string id() const { return std::to_string(window_); }

private:
    xcb_connection_t* connection_;
    xcb_window_t window_ = 0;
};

TEST_F(DialogEndToEnd, AHostRunsTheDialogAndReadsTheChosenDeviceFromTheUsersIniSection) {
    std::unique_ptr<BackgroundProcess> host;
    std::string window;
    ASSERT_NO_FATAL_FAILURE(OpenDiscoveryDialog(host, window));

    // A second discovery dialog, from another process, is refused while this
    // one is open.
    std::unique_ptr<BackgroundProcess> second =
        StartInManager({"dialog", "discover", "--caller-mode", "163"});
    const ProcessResult refused = second->Wait(kWindowLimit);
    EXPECT_EQ(refused.exitCode, 1) << refused.err;
    EXPECT_NE(refused.err.find("another discovery dialog is open"), std::string::npos) << refused.err;

    // Start Discovery by its mnemonic.
    ASSERT_TRUE(Focus(window));
    ASSERT_EQ(Xdotool({"key", "--clearmodifiers", "alt+d"}).exitCode, 0);
    ASSERT_TRUE(WaitForRunEnd()) << "the run did not end";
    // The focus is back on Start Discovery: the list comes before it, and
    // shows the focus on its first row.
    ASSERT_EQ(Xdotool({"key", "--clearmodifiers", "shift+Tab"}).exitCode, 0);
    ASSERT_NO_FATAL_FAILURE(SelectTheRowAndPressOk());

    const ProcessResult ended = host->Wait(kWindowLimit);
    ASSERT_EQ(ended.exitCode, 0) << ended.err;
    const std::vector<std::string> section = Lines(ended.out);
    const std::set<std::string> listed = {ValueOf(section, "Address0"), ValueOf(section, "Address1")};
    EXPECT_EQ(listed, (std::set<std::string>{lab_->device(0).ipv4, lab_->device(1).ipv4})) << ended.out;
    EXPECT_EQ(ValueOf(section, "Address2"), "") << "the Aspen printer is no family of the scanner driver";
    EXPECT_EQ(ValueOf(section, "Last Selected IP"), ValueOf(section, "Address0")) << ended.out;
    EXPECT_EQ(ValueOf(section, "Last Selected Name"), ValueOf(section, "Name0")) << ended.out;
    EXPECT_EQ(ValueOf(section, "SNMP Version0"), "V1/V2");
}

// A person adds a device by hand from the keyboard: Manual Selection (Alt+M),
// its address, name and location, Enter; then selects the new row and
// presses OK, and the host reads the entry from the user's INI section.
TEST_F(DialogEndToEnd, ADeviceEnteredByHandIsStoredByOk) {
    std::unique_ptr<BackgroundProcess> host;
    std::string window;
    ASSERT_NO_FATAL_FAILURE(OpenDiscoveryDialog(host, window));
    ASSERT_TRUE(Focus(window));
    ASSERT_EQ(Xdotool({"key", "--clearmodifiers", "alt+m"}).exitCode, 0);

    const std::string entry = WindowNamed("^Manual Selection$");
    ASSERT_FALSE(entry.empty()) << "manual selection did not open";
    ASSERT_TRUE(Focus(entry));
    const std::string& address = lab_->device(1).ipv4;
    // The focus starts on the IPv4 radio; the address control is next, then
    // the name and the location (the closed IPv6 and IPX fields are passed).
    ASSERT_NO_FATAL_FAILURE(Steps({
        {"key", "--clearmodifiers", "Tab", "ctrl+a"},
        {"type", "--delay", "30", address},
        {"key", "--clearmodifiers", "Tab"},
        {"type", "--delay", "30", "Annex MFP"},
        {"key", "--clearmodifiers", "Tab"},
        {"type", "--delay", "30", "Annex, ground floor"},
        {"key", "--clearmodifiers", "Return"},
    }));
    // The focus is on the new row.
    ASSERT_TRUE(Focus(window));
    ASSERT_NO_FATAL_FAILURE(SelectTheRowAndPressOk());

    const ProcessResult ended = host->Wait(kWindowLimit);
    ASSERT_EQ(ended.exitCode, 0) << ended.err;
    const std::vector<std::string> section = Lines(ended.out);
    EXPECT_EQ(ValueOf(section, "Address0"), address) << ended.out;
    EXPECT_EQ(ValueOf(section, "Name0"), "Annex MFP");
    EXPECT_EQ(ValueOf(section, "Location0"), "Annex, ground floor");
    EXPECT_EQ(ValueOf(section, "SNMP Version0"), "V1/V2");
    EXPECT_EQ(ValueOf(section, "Last Selected IP"), address);
}

// A person narrows the search from the keyboard: Advanced... (Alt+A), Space
// unchecks the first family of the list, Enter; the run that follows lists
// only the other family's device, and OK stores it.
TEST_F(DialogEndToEnd, TheNextRunSearchesOnlyTheFamiliesLeftCheckedInAdvanced) {
    std::unique_ptr<BackgroundProcess> host;
    std::string window;
    ASSERT_NO_FATAL_FAILURE(OpenDiscoveryDialog(host, window));
    ASSERT_TRUE(Focus(window));
    ASSERT_EQ(Xdotool({"key", "--clearmodifiers", "alt+a"}).exitCode, 0);

    const std::string settings = WindowNamed("^Discovery Settings$");
    ASSERT_FALSE(settings.empty()) << "the discovery settings did not open";
    ASSERT_TRUE(Focus(settings));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The focus starts on the family list, on its first row (Rowan).
    ASSERT_EQ(Xdotool({"key", "--clearmodifiers", "--delay", "150", "space", "Return"}).exitCode, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    ASSERT_TRUE(Focus(window));
    ASSERT_EQ(Xdotool({"key", "--clearmodifiers", "alt+d"}).exitCode, 0);
    ASSERT_TRUE(WaitForRunEnd()) << "the run did not end";
    ASSERT_EQ(Xdotool({"key", "--clearmodifiers", "shift+Tab"}).exitCode, 0);
    ASSERT_NO_FATAL_FAILURE(SelectTheRowAndPressOk());

    const ProcessResult ended = host->Wait(kWindowLimit);
    ASSERT_EQ(ended.exitCode, 0) << ended.err;
    const std::vector<std::string> section = Lines(ended.out);
    EXPECT_EQ(ValueOf(section, "Address0"), lab_->device(1).ipv4) << ended.out;
    EXPECT_EQ(ValueOf(section, "Name0"), "Office MFP");
    EXPECT_EQ(ValueOf(section, "Address1"), "") << "the unchecked family's device is not listed";
}

// A host opens the SNMP settings dialog through CallSNMPSettingsDlgEx; the
// user chooses SNMPv3 with a user name and passwords from the keyboard and
// presses Enter (OK). The next discovery of that caller lists the lab's
// SNMPv3-only device through the ID file the dialog generated.
TEST_F(DialogEndToEnd, TheSettingsDialogsCredentialsReachAnSnmpV3Device) {
    const std::string secureRow = "Secure MFP\t" + lab_->device(3).ipv4 + "\tV3\t";
    const ProcessResult before =
        lab_->RunInManager(DiscoveryProgram(), {"discover", "--config", ScannerConfiguration()});
    ASSERT_EQ(before.exitCode, 0) << before.err;
    ASSERT_EQ(before.out.find("Secure MFP"), std::string::npos)
        << "listed before any credentials: " << before.out;

    BackgroundProcess host(DiscoveryProgram(), {"dialog", "snmp-settings", "--config", ScannerConfiguration(),
                                                "--folder", dir_.path()});
    ASSERT_TRUE(host.started());
    const std::string window = WindowNamed("^SNMP Settings$");
    ASSERT_FALSE(window.empty()) << "the dialog did not open: " << host.Wait(std::chrono::seconds(1)).err;
    ASSERT_TRUE(Focus(window));
    // The focus starts on Restore Default; the version radios come before
    // it (the SNMPv3 controls are closed while SNMPv1 is chosen).
    ASSERT_NO_FATAL_FAILURE(Steps({
        {"key", "--clearmodifiers", "--delay", "100", "shift+Tab", "Left", "Left", "Right"},  // V3
        {"key", "--clearmodifiers", "alt+u"},  // user name and passwords
        {"key", "--clearmodifiers", "Tab"},
        {"type", "--delay", "30", kSurveyor.name},
        {"key", "--clearmodifiers", "--delay", "80", "Tab", "Down"},  // HMAC-SHA
        {"key", "--clearmodifiers", "Tab"},
        {"type", "--delay", "30", kSurveyor.authPassword},
        {"key", "--clearmodifiers", "--delay", "80", "Tab", "Down", "Down"},  // CFB-AES-128
        {"key", "--clearmodifiers", "Tab"},
        {"type", "--delay", "30", kSurveyor.privPassword},
        {"key", "--clearmodifiers", "Return"},
    }));

    const ProcessResult ended = host.Wait(kWindowLimit);
    ASSERT_EQ(ended.exitCode, 0) << ended.err << ended.out;
    EXPECT_NE(ended.out.find("SNMP version: 3\n"), std::string::npos) << ended.out;
    EXPECT_NE(ended.out.find("ID file decrypts: yes\n"), std::string::npos) << ended.out;
    EXPECT_EQ(ended.out.find('\\'), std::string::npos)
        << "paths print in the file system's form: " << ended.out;
    EXPECT_EQ(ended.out.find(kSurveyor.authPassword), std::string::npos) << "no password is printed";

    const ProcessResult discovered =
        lab_->RunInManager(DiscoveryProgram(), {"discover", "--config", ScannerConfiguration()});
    ASSERT_EQ(discovered.exitCode, 0) << discovered.err;
    EXPECT_NE(discovered.out.find(secureRow), std::string::npos) << discovered.out;
}

// Each export that a host program can call opens the dialog on the X
// server; OK there stores the version choice and the host reads it.
TEST_F(DialogEndToEnd, EverySettingsExportOpensTheDialogForAHost) {
    const std::string driverConfiguration = std::string(DISCOVERY_EXAMPLES_DIR) + "/pd.bin";
    RegistryKey printerKey;
    ASSERT_EQ(RegistryKey::Create(RegistryHive::LocalMachine,
                                  std::string(DISCOVERY_PRINTERS_KEY) + "\\Front Desk", printerKey),
              0u);
    // A plain X window of another program, as a GTK or Xlib host has.
    const HostWindow parent(x_.display(), 140, 90);
    const struct {
        const char* name;
        std::vector<std::string> options;
        bool placedAtParent;  // the enlarged layout, placed at the parent's top-left
    } hosts[] = {
        {"CallSNMPSettingsDlgEx", {"--config", ScannerConfiguration(), "--folder", dir_.path()}, false},
        {"CallSNMPSettingsDlgEx1",
         {"--config", ScannerConfiguration(), "--folder", dir_.path(), "--parent", parent.id()},
         false},
        {"CallSNMPSettingsDlgFaxEx", {"--config", ScannerConfiguration(), "--printer", "Front Desk"}, false},
        {"CallSNMPSettingsDlgFaxEx1",
         {"--config", ScannerConfiguration(), "--printer", "Front Desk", "--parent", parent.id()},
         false},
        {"CallSNMPSettingsDlgPDEx1",
         {"--config", driverConfiguration, "--printer", "Front Desk", "--parent", parent.id()},
         true},
    };
    for (const auto& [name, options, placedAtParent] : hosts) {
        SCOPED_TRACE(name);
        std::vector<std::string> args = {"dialog", "snmp-settings"};
        args.insert(args.end(), options.begin(), options.end());
        BackgroundProcess host(DiscoveryProgram(), args);
        ASSERT_TRUE(host.started());
        const std::string found = WindowNamed("^SNMP Settings$");
        ASSERT_FALSE(found.empty()) << "the dialog did not open: " << host.Wait(std::chrono::seconds(1)).err;
        if (placedAtParent) {
            const ProcessResult geometry = Xdotool({"getwindowgeometry", found});
            EXPECT_NE(geometry.out.find("Position: 140,90 "), std::string::npos) << geometry.out;
        }
        ASSERT_TRUE(Focus(found));
        // The focus starts on Restore Default; OK is the next control.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ASSERT_EQ(Xdotool({"key", "--clearmodifiers", "--delay", "100", "Tab", "space"}).exitCode, 0);
        const ProcessResult ended = host.Wait(kWindowLimit);
        EXPECT_EQ(ended.exitCode, 0) << ended.err;
        EXPECT_NE(ended.out.find("SNMP version: 1\n"), std::string::npos) << ended.out;
    }
}

// A scanner with SNMPv1 switched off, as many current devices come.
class CommunityVersionEndToEnd : public DialogEndToEnd {
protected:
    static void SetUpTestSuite() {
        if (!lab::Lab::Unavailable().empty()) return;
        lab::DeviceSetup scanner = MakersDevice(".2.3.24.1", "Lobby scanner");
        scanner.communityVersions = "v2c";
        lab::LabLayout layout;
        layout.devices = {scanner};
        lab_ = std::make_unique<lab::Lab>(layout);
    }
    // The agent's snmpOutGetResponses; each read counts its own answer only
    // in the next read.
    static long AnswersSent() {
        const ProcessResult result =
            lab_->RunInManager("snmpget", {"-v2c", "-c", "meadow", "-t", "1", "-r", "2", "-Oqv",
                                           lab_->device(0).ipv4, "1.3.6.1.2.1.11.28.0"});
        return result.exitCode == 0 ? std::stol(result.out) : -1;
    }
};

// The scanner is found by the host's dialog over SNMPv2c; selecting its row
// from the keyboard asks it again in SNMPv2c, and it answers; OK hands it to
// the host as an SNMPv1/v2c device.
TEST_F(CommunityVersionEndToEnd, AnSnmpV2cOnlyDeviceIsListedCheckedAndChosen) {
    std::unique_ptr<BackgroundProcess> host;
    std::string window;
    ASSERT_NO_FATAL_FAILURE(OpenDiscoveryDialog(host, window));
    ASSERT_TRUE(Focus(window));
    ASSERT_EQ(Xdotool({"key", "--clearmodifiers", "alt+d"}).exitCode, 0);
    ASSERT_TRUE(WaitForRunEnd()) << "the run did not end";
    const long before = AnswersSent();
    ASSERT_GE(before, 0);
    ASSERT_EQ(Xdotool({"key", "--clearmodifiers", "shift+Tab"}).exitCode, 0);
    ASSERT_NO_FATAL_FAILURE(SelectTheRowAndPressOk());

    const ProcessResult ended = host->Wait(kWindowLimit);
    ASSERT_EQ(ended.exitCode, 0) << ended.err;
    const std::vector<std::string> section = Lines(ended.out);
    EXPECT_EQ(ValueOf(section, "Address0"), lab_->device(0).ipv4) << ended.out;
    EXPECT_EQ(ValueOf(section, "Name0"), "Lobby scanner") << ended.out;
    EXPECT_EQ(ValueOf(section, "SNMP Version0"), "V1/V2");
    EXPECT_EQ(ValueOf(section, "Last Selected IP"), lab_->device(0).ipv4) << ended.out;
    EXPECT_EQ(AnswersSent(), before + 2) << "the selection check was answered";
}

}  // namespace
