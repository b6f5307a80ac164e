// What the tests of the discovery dialog share: the dialog with its
// protected handlers in reach, a modal run with steps inside its event loop,
// a pumping wait, and a fixture with a private profile, registry and runtime
// folder of the test's own.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "discovery/discovery_window.h"
#include "lab/lab.h"
#include "platform/message_box.h"
#include "snmp/protocol_codes.h"
#include "store/id_file_cipher.h"
#include "support/shared_state.h"
#include "support/temp_dir.h"
#include "support/test_caller.h"
#include "support/test_environment.h"
#include "ui/device_list_model.h"
#include "ui/dialog.h"
#include "ui/discovery_dialog.h"
#include "ui/discovery_dialog_template.h"
#include "ui/list_view.h"

namespace sample {

using testing_support::ScopedEnv;

// The SNMPv3 user that the lab agents of these tests know.
inline const lab::V3User kSurveyor{"surveyor", "SHA", "auth-secret-7", "AES", "priv-secret-7"};

// An ID file's items for kSurveyor (HMAC-SHA, CFB-AES-128) with
// `authPassword`, his own or a wrong one.
inline store::IdFileItems SurveyorIdFile(const std::string& authPassword) {
    store::IdFileItems items;
    items.user = kSurveyor.name;
    items.authPassword = authPassword;
    items.privPassword = kSurveyor.privPassword;
    items.authProtocol = snmp::kAuthHmacSha;
    items.privProtocol = snmp::kPrivCfbAes128;
    return items;
}

// Waits, pumping, until `done` or `limit` (a guard against a hang).
inline bool PumpUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        QTest::qWait(10);
    }
    return true;
}

// The dialog as a test drives it: its protected handlers in reach, and the
// run's window calls as the workers make them.
class DrivenDialog : public ui::DiscoveryDialog {
public:
    using DiscoveryDialog::DiscoveryDialog;
    explicit DrivenDialog(int32_t callerMode, QWidget* parent = nullptr)
        : DiscoveryDialog(testing_support::CallerOf(callerMode), parent) {}
    using DiscoveryDialog::OnOK;
    using DiscoveryDialog::OnTimer;

    void Add(const discovery::DiscoveredDevice& row) {
        static_cast<discovery::DiscoveryWindow&>(*this).AddRow(row);
    }
    ui::ListView& list() { return *List(ui::discovery_ids::kDeviceList); }
    void Click(int id) { qobject_cast<QPushButton*>(Control(id))->click(); }

    // Lists a device at once, as found with `version`; its version text is
    // "V3" or "V1/V2" unless given.
    void ListNow(const std::string& name, const std::string& address,
                 snmp::SnmpVersion version = snmp::SnmpVersion::V1, std::string versionText = {}) {
        discovery::DiscoveredDevice row;
        row.name = name;
        row.address = address;
        row.snmpVersion = !versionText.empty()               ? std::move(versionText)
                          : version == snmp::SnmpVersion::V3 ? "V3"
                                                             : "V1/V2";
        row.answeredVersion = version;
        model().Append({std::move(row)});
    }

    void WaitForChecks();
};

// Lets the device checks given so far end and their results arrive.
inline void WaitForChecks(ui::DiscoveryDialog& dialog) {
    while (!dialog.engine().checks().Idle()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QTest::qWait(2);
    }
    // A check hands its result over before it counts as ended.
    QCoreApplication::processEvents();
}

inline void DrivenDialog::WaitForChecks() {
    sample::WaitForChecks(*this);
}

// Runs a dialog modally, as the export does; `steps` run inside its event
// loop and the dialog is cancelled afterwards if they left it open.
inline int RunWithSteps(ui::Dialog& dialog, const std::function<void()>& steps) {
    QTimer::singleShot(0, &dialog, [&] {
        steps();
        if (dialog.isVisible()) dialog.EndDialog(platform::kIdCancel);
    });
    return dialog.RunModal();
}

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::chmod(dir_.File("runtime").c_str(), 0700), 0);
        testing_support::CallAs(caller::kLegacyDiscoveryCaller163);
    }
    void TearDown() override { testing_support::ResetSharedCallState(); }

    std::string IniPath() const { return dir_.File("profile") + "/.ambrel/Discovery.ini"; }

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

// A dialog test against real agents: the lab of `Fixture::Layout()`, brought
// up once for the suite; each test runs in the lab's manager namespace with a
// broadcast time-out of 3 s and a profile folder of its own.
template <typename Fixture>
class LabDialogTest : public DialogTest {
protected:
    static void SetUpTestSuite() {
        if (lab::Lab::Unavailable().empty()) lab_ = std::make_unique<lab::Lab>(Fixture::Layout());
    }
    static void TearDownTestSuite() { lab_.reset(); }
    void SetUp() override {
        LAB_REQUIRED();
        ASSERT_TRUE(lab_);
        DialogTest::SetUp();
        testing_support::WriteFile(dir_.File("shared/DiscoveryTimeout.ini"),
                                   "[BroadcastTimeout]\nTimeoutValue=3\n");
        std::filesystem::create_directories(dir_.File("profile/.ambrel"));
        inside_ = std::make_unique<lab::ScopedManagerNamespace>(*lab_);
    }
    void TearDown() override {
        inside_.reset();
        DialogTest::TearDown();
    }

    static inline std::unique_ptr<lab::Lab> lab_;
    std::unique_ptr<lab::ScopedManagerNamespace> inside_;
};

}  // namespace sample
