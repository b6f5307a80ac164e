// Screenshots of the discovery dialog, saved under build/screenshots: idle
// after opening, running with rows arriving, and after the run with a device
// selected and its link shown. The run searches the lab's agents.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "caller/call_context.h"
#include "lab/lab.h"
#include "snmp/enterprise.h"
#include "support/shared_state.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"
#include "ui/discovery_dialog.h"
#include "ui/discovery_dialog_template.h"
#include "ui/list_view.h"

namespace {

using namespace ui::discovery_ids;
using testing_support::ScopedEnv;

struct Shown {
    const char* model;
    const char* name;
    const char* location;
    const char* sysName;
};
const Shown kDevices[] = {
    {".2.3.30.1", "Lobby MFP", "Ground floor, lobby", "Rowan 2400"},
    {".2.3.30.2", "Office MFP", "First floor, open office", "Hazel 1430"},
    {".2.3.30.3", "Archive scanner", "Basement, archive", "Rowan 2650"},
    {".2.3.30.1", "Studio MFP", "Second floor, studio", "Hazel 1480"},
};

bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        QTest::qWait(10);
    }
    return true;
}

// Saves the dialog's window and checks that something was drawn.
void Save(QWidget& dialog, const char* name) {
    const QString path = QString(DISCOVERY_SCREENSHOTS_DIR) + "/" + name + ".png";
    const QImage image = dialog.grab().toImage();
    ASSERT_FALSE(image.isNull());
    ASSERT_TRUE(image.save(path)) << path.toStdString();
    std::printf("saved %s\n", path.toStdString().c_str());
}

class DialogScreenshots : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!lab::Lab::Unavailable().empty()) return;
        lab::LabLayout layout;
        for (const Shown& shown : kDevices) {
            lab::DeviceSetup device;
            device.sysObjectId = snmp::EnterpriseOid(shown.model);
            const std::string arc = DISCOVERY_ENTERPRISE_ARC;
            device.overrides = {{arc + ".2.3.50.1.2.3.1.2.1", "octet_str", shown.name},
                                {arc + ".2.3.50.1.2.3.1.2.1.1", "octet_str", shown.name},
                                {arc + ".2.3.50.1.2.4.1.4.1.1", "octet_str", shown.location}};
            device.extraConfig = std::string("sysname ") + shown.sysName + "\n";
            layout.devices.push_back(device);
        }
        lab_ = std::make_unique<lab::Lab>(layout);
    }
    static void TearDownTestSuite() { lab_.reset(); }
    void SetUp() override {
        LAB_REQUIRED();
        ASSERT_TRUE(lab_);
        ASSERT_EQ(::chmod(dir_.File("runtime").c_str(), 0700), 0);
        testing_support::WriteFile(dir_.File("shared/DiscoveryTimeout.ini"), "[BroadcastTimeout]\nTimeoutValue=3\n");
        QDir().mkpath(DISCOVERY_SCREENSHOTS_DIR);
        caller::CallContext::Instance().callerMode = caller::kLegacyDiscoveryCaller163;
    }
    void TearDown() override { testing_support::ResetSharedCallState(); }

    static std::unique_ptr<lab::Lab> lab_;
    testing_support::TempDir dir_;
    testing_support::ScopedRegistry registry_;
    const bool folders_ = std::filesystem::create_directories(dir_.File("shared")) &&
                          std::filesystem::create_directories(dir_.File("runtime"));
    ScopedEnv runtime_{"XDG_RUNTIME_DIR", dir_.File("runtime")};
    ScopedEnv config_{"XDG_CONFIG_HOME", dir_.File("config")};
    ScopedEnv allUsers_{"ALLUSERSPROFILE", dir_.File("shared")};
    ScopedEnv userProfile_{"USERPROFILE", dir_.File("profile")};
    ScopedEnv userName_{"USERNAME", "tester"};
    ScopedEnv osMajor_{"DISCOVERY_OS_MAJOR", "5"};
};

std::unique_ptr<lab::Lab> DialogScreenshots::lab_;

TEST_F(DialogScreenshots, IdleRunningAndSelected) {
    lab::ScopedManagerNamespace inside(*lab_);
    ui::DiscoveryDialog dialog(caller::kLegacyDiscoveryCaller163);
    QTimer::singleShot(0, &dialog, [&] {
        ui::ListView& list = *dialog.List(kDeviceList);
        Save(dialog, "discovery-idle");
        qobject_cast<QPushButton*>(dialog.Control(kStartStop))->click();
        EXPECT_TRUE(PumpUntil([&] { return list.RowCount() >= 2; }, std::chrono::seconds(30)));
        // Two ticks of the animation, so that a search frame shows.
        QTest::qWait(600);
        Save(dialog, "discovery-running");
        EXPECT_TRUE(PumpUntil([&] { return !dialog.running(); }, std::chrono::seconds(30)));
        list.SelectRow(0);
        EXPECT_FALSE(dialog.ControlText(kLink).isEmpty());
        QTest::qWait(50);
        Save(dialog, "discovery-selected");
        dialog.EndDialog(2);
    });
    dialog.RunModal();
}

}  // namespace
