// discovery dialog discover ended without a choice: the command runs as a
// driver's host on an X server of the test's own, and the test ends its
// dialog from the keyboard (xdotool) before any run, so nothing is sent;
// without a display it shows none.
// The command's OK, with a run in the lab, is in the dialog's end-to-end
// tests.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../ui/x_server.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

namespace {

using testing_support::BackgroundProcess;
using testing_support::ProcessResult;
using testing_support::ScopedEnv;

constexpr const char* kXdotool = "/usr/bin/xdotool";
// Guards against a hang, not measures.
constexpr auto kWindowLimit = std::chrono::seconds(20);
// The legacy scanner caller's INI file under the profile, with a choice of an
// earlier dialog.
constexpr const char* kIniFile = "profile/.ambrel/Discovery.ini";
constexpr const char* kEarlierSection =
    "[tester]\nAddress0=192.0.2.9\nName0=Earlier MFP\nLast Selected IP=192.0.2.9\n";

std::string DiscoveryProgram() {
    return testing_support::BuildBinFolder() + "/discovery";
}

// A user of the legacy scanner caller with an earlier choice in the INI file.
class DialogDiscoverCommand : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::create_directories(dir_.File("profile/.ambrel")));
        testing_support::WriteFile(dir_.File(kIniFile), kEarlierSection);
    }

    testing_support::TempDir dir_;
    testing_support::ScopedRegistry registry_;
    testing_support::ScopedTestUser user_{dir_};
};

// The export answers 1 when its dialog cannot be shown, too: the command
// reports the failure, not a choice.
TEST_F(DialogDiscoverCommand, ADialogThatCannotBeShownIsAFailure) {
    const ScopedEnv display{"DISPLAY", std::nullopt};
    const ScopedEnv wayland{"WAYLAND_DISPLAY", std::nullopt};
    const ScopedEnv platform{"QT_QPA_PLATFORM", "xcb"};
    const ProcessResult ended =
        testing_support::RunProgram(DiscoveryProgram(), {"dialog", "discover", "--caller-mode", "163"});
    EXPECT_EQ(ended.exitCode, 1) << ended.err;
    EXPECT_EQ(ended.out, "");
    EXPECT_NE(ended.err.find("could not be shown"), std::string::npos) << ended.err;
}

class DialogDiscoverOnX : public DialogDiscoverCommand {
protected:
    void SetUp() override {
        ASSERT_TRUE(x_.running()) << "Xvfb is not installed or did not start";
        DialogDiscoverCommand::SetUp();
    }

    static ProcessResult Xdotool(const std::vector<std::string>& args) {
        BackgroundProcess run(kXdotool, args);
        return run.Wait(kWindowLimit);
    }

    sample::XServer x_;
    ScopedEnv display_{"DISPLAY", x_.display()};
    ScopedEnv platform_{"QT_QPA_PLATFORM", std::nullopt};
};

// Cancel reaches the host as the export's 1, as OK does; the command exits 3
// and prints nothing, and the earlier choice stays in the file untouched.
TEST_F(DialogDiscoverOnX, CancelExitsThreeWithoutPrintingTheSection) {
    const struct {
        const char* how;
        std::vector<std::string> keys;
    } cancels[] = {
        {"Escape", {"Escape"}},
        // The focus starts on the device list; past Start Discovery,
        // Advanced and Manual Selection (OK is closed until a run has listed
        // a device) is Cancel.
        {"the Cancel button", {"Tab", "Tab", "Tab", "Tab", "space"}},
    };
    for (const auto& cancel : cancels) {
        SCOPED_TRACE(cancel.how);
        BackgroundProcess host(DiscoveryProgram(), {"dialog", "discover", "--caller-mode", "163"});
        ASSERT_TRUE(host.started());
        const ProcessResult found = Xdotool({"search", "--sync", "--name", "^Ambrel Device Discovery$"});
        const std::string window = found.out.substr(0, found.out.find('\n'));
        ASSERT_FALSE(window.empty()) << "the dialog did not open: " << host.Wait(std::chrono::seconds(1)).err;
        ASSERT_EQ(Xdotool({"windowfocus", "--sync", window}).exitCode, 0);
        // A person's pace: the window takes the focus before the first key.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::vector<std::string> press = {"key", "--clearmodifiers", "--delay", "100"};
        press.insert(press.end(), cancel.keys.begin(), cancel.keys.end());
        ASSERT_EQ(Xdotool(press).exitCode, 0);

        const ProcessResult ended = host.Wait(kWindowLimit);
        EXPECT_EQ(ended.exitCode, 3) << ended.err;
        EXPECT_EQ(ended.out, "") << "no section is printed as a choice";
        EXPECT_NE(ended.err.find("cancelled"), std::string::npos) << ended.err;
        EXPECT_EQ(testing_support::ReadFile(dir_.File(kIniFile)), kEarlierSection);
    }
}

}  // namespace
