// The dialog exports called from a host's threads: a plain C host (thread_host)
// opens the settings dialog from three threads one after another, then from
// its first thread calls both dialog exports. Its windows are on an X server
// of the test's own; the test closes the dialog from the keyboard (xdotool).
// The limits only guard against a hang.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"
#include "x_server.h"

namespace {

using testing_support::BackgroundProcess;
using testing_support::ProcessResult;
using testing_support::ScopedEnv;

constexpr const char* kXdotool = "/usr/bin/xdotool";
constexpr auto kLimit = std::chrono::seconds(20);
constexpr const char* kAnotherThread = "the application's window thread is another thread";

ProcessResult Xdotool(const std::vector<std::string>& args) {
    BackgroundProcess run(kXdotool, args);
    return run.Wait(kLimit);
}

// A visible settings dialog that is none of `closed`, once one shows; empty
// when none came.
std::string NewSettingsWindow(const std::set<std::string>& closed) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        const ProcessResult found =
            Xdotool({"search", "--sync", "--onlyvisible", "--name", "^SNMP Settings$"});
        if (found.exitCode != 0) return "";
        std::istringstream lines(found.out);
        for (std::string window; std::getline(lines, window);)
            if (!window.empty() && closed.count(window) == 0) return window;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "";
}

bool Cancel(const std::string& window) {
    return Xdotool({"windowfocus", "--sync", window}).exitCode == 0 &&
           Xdotool({"key", "--clearmodifiers", "Escape"}).exitCode == 0;
}

size_t CountOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// The application lives on the thread that showed the first dialog; once that
// thread has ended, every later call from another thread is refused at once,
// with the reason, and never waits for the ended thread.
TEST(DialogThreads, ACallBesideTheApplicationsThreadAnswersAtOnceWithWhy) {
    if (!std::filesystem::exists(kXdotool)) GTEST_SKIP() << "xdotool is not installed";
    sample::XServer server;
    if (!server.running()) GTEST_SKIP() << "Xvfb is not installed or did not start";
    ScopedEnv display("DISPLAY", server.display());
    ScopedEnv platform("QT_QPA_PLATFORM", "xcb");
    const std::string bin = testing_support::BuildBinFolder();
    BackgroundProcess host(bin + "/thread_host", {bin + "/libDiscovery.so.1"});
    ASSERT_TRUE(host.started());

    const std::string window = NewSettingsWindow({});
    ASSERT_FALSE(window.empty()) << "thread 1: no dialog; host: " << host.Wait(kLimit).err;
    ASSERT_TRUE(Cancel(window));

    const ProcessResult ended = host.Wait(kLimit);
    EXPECT_EQ(ended.exitCode, 0) << ended.err;
    EXPECT_EQ(ended.out,
              "thread 1: 0\nthread 2: 0\nthread 3: 0\n"
              "first settings: 0\nfirst discovery: 1\n");
    EXPECT_EQ(CountOf(ended.err, kAnotherThread), 4u) << ended.err;
    EXPECT_EQ(CountOf(ended.err, "The SNMP settings dialog cannot be shown: "), 3u) << ended.err;
}

}  // namespace
