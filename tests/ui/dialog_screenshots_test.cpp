// Screenshots of the discovery dialog, saved under build/screenshots: idle
// after opening, running with rows arriving, and after the run with a device
// selected and its link shown. The run searches the lab's agents.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "caller/settings_table.h"
#include "config/discovery_module.h"
#include "discovery/discovery_settings.h"
#include "discovery_dialog_fixture.h"
#include "lab/lab.h"
#include "modal_driver.h"
#include "platform/registry.h"
#include "snmp/enterprise.h"
#include "support/shared_state.h"
#include "support/temp_dir.h"
#include "support/test_caller.h"
#include "support/test_environment.h"
#include "ui/discovery_dialog.h"
#include "ui/discovery_dialog_template.h"
#include "ui/discovery_settings_dialog.h"
#include "ui/discovery_settings_dialog_template.h"
#include "ui/list_view.h"
#include "ui/manual_selection_dialog.h"
#include "ui/manual_selection_dialog_template.h"
#include "ui/snmp_settings_dialog.h"
#include "ui/snmp_settings_dialog_template.h"
#include "wide_device_rows.h"

namespace {

using namespace ui::discovery_ids;
using sample::PumpUntil;
using testing_support::ScopedEnv;

// One lab device. The model is an OID suffix that EnterpriseOid turns into the agent's
// sysObjectId; name and location are served as overridden OIDs, and sysName goes into the agent's
// extra configuration.
struct Shown {
    const char* model;
    const char* name;
    const char* location;
    const char* sysName;
};
// The order matters: SweepScreenshots keeps only the first two entries and puts the second behind
// the router. The first and last share a model suffix and differ in their texts.
const Shown kDevices[] = {
    {".2.3.30.1", "Lobby MFP", "Ground floor, lobby", "Rowan 2400"},
    {".2.3.30.2", "Office MFP", "First floor, open office", "Hazel 1430"},
    {".2.3.30.3", "Archive scanner", "Basement, archive", "Rowan 2650"},
    {".2.3.30.1", "Studio MFP", "Second floor, studio", "Hazel 1480"},
};

// Saves the dialog's window and checks that something was drawn.
void Save(QWidget& dialog, const char* name) {
    // A failed ASSERT here returns from Save alone. The calling step goes on, so it still reaches
    // its EndDialog and the modal run ends.
    const QString path = QString(DISCOVERY_SCREENSHOTS_DIR) + "/" + name + ".png";
    const QImage image = dialog.grab().toImage();
    ASSERT_FALSE(image.isNull());
    ASSERT_TRUE(image.save(path)) << path.toStdString();
    std::printf("saved %s\n", path.toStdString().c_str());
}

// The dialog searches the lab's agents from the lab's manager namespace.
class DialogScreenshots : public sample::LabDialogTest<DialogScreenshots> {
public:
    // Static and public because LabDialogTest calls it through the class name to build the suite's
    // lab, before any fixture object exists. SweepScreenshots starts from it too.
    static lab::LabLayout Layout() {
        lab::LabLayout layout;
        for (const Shown& shown : kDevices) {
            lab::DeviceSetup device;
            device.sysObjectId = snmp::EnterpriseOid(shown.model);
            const std::string arc = DISCOVERY_ENTERPRISE_ARC;
            // The name is served at two OIDs, one the other's child with a further ".1"; the
            // location has a single OID.
            device.overrides = {{arc + ".2.3.50.1.2.3.1.2.1", "octet_str", shown.name},
                                {arc + ".2.3.50.1.2.3.1.2.1.1", "octet_str", shown.name},
                                {arc + ".2.3.50.1.2.4.1.4.1.1", "octet_str", shown.location}};
            device.extraConfig = std::string("sysname ") + shown.sysName + "\n";
            layout.devices.push_back(device);
        }
        return layout;
    }

protected:
    void SetUp() override {
        LabDialogTest::SetUp();
        // mkpath creates missing parents and also succeeds when the folder is there, so repeating
        // it before each test does no harm.
        QDir().mkpath(DISCOVERY_SCREENSHOTS_DIR);
    }
};

TEST_F(DialogScreenshots, IdleRunningAndSelected) {
    ui::DiscoveryDialog dialog(testing_support::CallerOf(caller::kLegacyDiscoveryCaller163));
    // The zero timer fires only once RunModal below pumps events, so these steps find the dialog
    // open. Capturing locals by reference works because RunModal blocks until the steps call
    // EndDialog.
    QTimer::singleShot(0, &dialog, [&] {
        ui::ListView& list = *dialog.List(kDeviceList);
        Save(dialog, "discovery-idle");
        qobject_cast<QPushButton*>(dialog.Control(kStartStop))->click();
        // Two of the four devices are enough for a list that is filling while the run goes on. The
        // checks in this lambda are EXPECTs on purpose: an ASSERT would return before EndDialog
        // and leave RunModal waiting.
        EXPECT_TRUE(PumpUntil([&] { return list.RowCount() >= 2; }, std::chrono::seconds(30)));
        // Two ticks of the animation, so that a search frame shows.
        QTest::qWait(600);
        Save(dialog, "discovery-running");
        EXPECT_TRUE(PumpUntil([&] { return !dialog.running(); }, std::chrono::seconds(30)));
        // The row is selected only after the run has ended. WaitForChecks then pumps until the
        // device checks are idle and their results have arrived, and only after that is the link's
        // text read.
        list.SelectRow(0);
        sample::WaitForChecks(dialog);
        EXPECT_FALSE(dialog.ControlText(kLink).isEmpty());
        QTest::qWait(50);
        Save(dialog, "discovery-selected");
        dialog.EndDialog(2);
    });
    dialog.RunModal();
}

// The dialog after a run at its template size and as the user made it
// larger: a dual-stack device by both its addresses, and a row wider than
// the template's list, its widest cells cut until the window is larger. No
// network: the rows are handed over as the run's worker hands them.
class ResizedScreenshots : public sample::DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        QDir().mkpath(DISCOVERY_SCREENSHOTS_DIR);
    }
};

TEST_F(ResizedScreenshots, TemplateSizeAndLarger) {
    sample::DrivenDialog dialog(caller::kLegacyDiscoveryCaller163);
    // RunWithSteps cancels the dialog itself if the steps leave it open. An ASSERT that leaves
    // these steps early therefore cannot hang the test, unlike in the tests that call RunModal
    // directly.
    sample::RunWithSteps(dialog, [&] {
        dialog.BeginDiscoveryUi();
        for (const discovery::DiscoveredDevice& row : sample::DualStackRows()) dialog.Add(row);
        dialog.Add(sample::kWideRow);
        dialog.EndDiscoveryUi();
        QTest::qWait(50);
        Save(dialog, "discovery-resized-template");
        // Multiplying before dividing keeps the fraction in whole-number arithmetic: 498 x 479
        // becomes 796 x 622, whereas 13 / 10 taken first would give 1 and no growth.
        const QSize larger(dialog.width() * 16 / 10, dialog.height() * 13 / 10);
        dialog.resize(larger);
        QTest::qWait(50);
        // Stops before saving if the dialog did not take the size asked for, since the picture
        // would then not show the enlarged layout.
        ASSERT_EQ(dialog.size(), larger);
        Save(dialog, "discovery-resized-large");
    });
}

// A range behind the router, chosen in Advanced...: while its addresses are
// asked one by one the status line counts them, and the device behind the
// router is listed. The sweep is slowed to ten addresses a second so that it
// is seen.
class SweepScreenshots : public sample::LabDialogTest<SweepScreenshots> {
public:
    // Takes the first two devices of the other suite's lab. Device 0 stays on the near side, and
    // device 1 is the one whose address the test builds its range from.
    static lab::LabLayout Layout() {
        lab::LabLayout layout = DialogScreenshots::Layout();
        layout.devices.resize(2);
        layout.routerSegment = 0;
        layout.devices[1].behindRouter = true;
        return layout;
    }

protected:
    void SetUp() override {
        LabDialogTest::SetUp();
        QDir().mkpath(DISCOVERY_SCREENSHOTS_DIR);
    }
};

TEST_F(SweepScreenshots, TheStatusLineCountsTheAddressesAskedBehindTheRouter) {
    using namespace ui::discovery_ids;
    const caller::Caller legacy = testing_support::CallerOf(caller::kLegacyDiscoveryCaller163);
    {
        // The key is created before the sweep rate is written, and the inner scope destroys the
        // key object before that write.
        platform::RegistryKey key;
        ASSERT_EQ(platform::RegistryKey::Create(platform::RegistryHive::CurrentUser,
                                                "Software\\Ambrel\\Discovery", key),
                  0u);
    }
    // At ten addresses a second the 40 addresses take about four seconds, long enough to catch the
    // count midway and well within the 40 s limit on the run.
    caller::SetSettingInt(legacy, caller::kSettingDiscoverySweepRate, 10,
                          discovery::DiscoverySettingsLocation(legacy));
    const std::string behind = lab_->device(1).ipv4;
    const std::string net = behind.substr(0, behind.rfind('.'));
    ASSERT_LT(std::stoi(behind.substr(behind.rfind('.') + 1)), 40) << behind;
    const QString from = QString::fromStdString(net + ".1");
    const QString to = QString::fromStdString(net + ".40");

    sample::DrivenDialog dialog(caller::kLegacyDiscoveryCaller163);
    sample::RunWithSteps(dialog, [&] {
        {
            // The driver must exist before Advanced is clicked, because the click opens the
            // settings dialog modally and returns only when that dialog has closed. The driver
            // fills in the range and presses OK from inside.
            const sample::WhenModal<ui::DiscoverySettingsDialog> driver(
                [&](ui::DiscoverySettingsDialog* settings) {
                    qobject_cast<QAbstractButton*>(settings->Control(ui::settings_ids::kRange))->click();
                    settings->SetControlText(ui::settings_ids::kIpv4From, from);
                    settings->SetControlText(ui::settings_ids::kIpv4To, to);
                    qobject_cast<QAbstractButton*>(settings->Control(ui::settings_ids::kOk))->click();
                });
            dialog.Click(kAdvanced);
        }
        // Confirms that OK carried the choice of a range back into the main dialog's settings; a
        // subnet search would make the texts awaited below meaningless.
        ASSERT_EQ(dialog.settings().m_bUseSubnet, 0);
        dialog.Click(kStartStop);
        const QString searching = "Searching " + from + "-" + to + ": ";
        EXPECT_TRUE(PumpUntil([&] { return dialog.ControlText(kStatus).startsWith(searching); }))
            << dialog.ControlText(kStatus).toStdString();
        // Some way into the sweep, not through it.
        EXPECT_TRUE(PumpUntil([&] { return dialog.ControlText(kStatus).startsWith(searching + "1"); }))
            << dialog.ControlText(kStatus).toStdString();
        // No events are pumped between the wait and this check, so it reads the same status text
        // that ended the wait.
        EXPECT_TRUE(dialog.ControlText(kStatus).endsWith(" of 40 addresses asked"))
            << dialog.ControlText(kStatus).toStdString();
        Save(dialog, "discovery-sweeping");
        EXPECT_TRUE(PumpUntil([&] { return !dialog.running(); }, std::chrono::seconds(40)));
        EXPECT_FALSE(dialog.ControlText(kStatus).startsWith("Searching"))
            << "the sweep's text ends with the run";
        // Device 0 is outside the range and must not be listed. The count is asserted first
        // because the next check reads row 0, whose column 1 holds the address.
        ASSERT_EQ(dialog.list().RowCount(), 1);
        EXPECT_EQ(dialog.list().ItemText(0, 1).toStdString(), behind);
    });
}

// The SNMP settings dialog in its three layouts, and the user-name option
// filled in so that OK is enabled.
class SettingsScreenshots : public ::testing::Test {
protected:
    void SetUp() override { QDir().mkpath(DISCOVERY_SCREENSHOTS_DIR); }
    void TearDown() override { testing_support::ResetSharedCallState(); }

    // Loads the example archive named after the caller, "pd" giving pd.bin, into the module's
    // single instance and then makes the configured caller current. A failed load returns before
    // that switch.
    static void Configure(const char* caller) {
        const std::string path = std::string(DISCOVERY_EXAMPLES_DIR) + "/" + caller + ".bin";
        ASSERT_EQ(LDDM::CDiscoveryModule::GetInstance()->LoadArchive(path.c_str()), 0) << path;
        testing_support::CallAs(caller::kConfiguredCaller);
    }
    // Runs one settings dialog modally and saves it under `name`. `fill` may be empty, for a shot
    // of the dialog as it opens; otherwise it runs inside the event loop before the picture is
    // taken. Its checks should not stop the shot, so they are EXPECTs.
    static void Shoot(int32_t callerMode, bool v3Allowed, const char* name,
                      const std::function<void(ui::Dialog&)>& fill) {
        ui::SnmpSettingsDialog dialog(testing_support::CallerOf(callerMode));
        dialog.SetV3Allowed(v3Allowed);
        QTimer::singleShot(0, &dialog, [&] {
            if (fill) fill(dialog);
            QTest::qWait(20);
            Save(dialog, name);
            dialog.EndDialog(2);
        });
        dialog.RunModal();
    }

    // Members are initialised in this order and destroyed in reverse. dir_ has to come first
    // because the environment values below are built from it, and it outlives them.
    testing_support::TempDir dir_;
    testing_support::ScopedRegistry registry_;
    ScopedEnv config_{"XDG_CONFIG_HOME", dir_.File("config")};
    ScopedEnv userProfile_{"USERPROFILE", dir_.File("profile")};
    ScopedEnv userName_{"USERNAME", "tester"};
};

TEST_F(SettingsScreenshots, TemplateEnlargedCompactAndUserPassword) {
    using namespace ui::snmp_ids;
    testing_support::CallAs(caller::kLegacyDiscoveryCaller163);
    Shoot(caller::kLegacyDiscoveryCaller163, true, "snmp-settings-template", {});
    Shoot(caller::kLegacyDiscoveryCaller163, true, "snmp-settings-user-password", [](ui::Dialog& dialog) {
        // Buttons are clicked and text is typed as a user would do it, so the dialog's own
        // handlers run and decide whether OK is enabled. The version and the option are chosen
        // before the fields that go with them are filled.
        qobject_cast<QAbstractButton*>(dialog.Control(kVersionBoth))->click();
        qobject_cast<QAbstractButton*>(dialog.Control(kOptionUserPassword))->click();
        QTest::keyClicks(dialog.Control(kUserName), "operator");
        dialog.Combo(kAuthProtocol)->setCurrentIndex(1);
        QTest::keyClicks(dialog.Control(kAuthPassword), "auth-secret");
        dialog.Combo(kPrivProtocol)->setCurrentIndex(2);
        QTest::keyClicks(dialog.Control(kPrivPassword), "priv-secret");
        EXPECT_TRUE(dialog.IsControlEnabled(ui::snmp_ids::kOk));
    });
    // The longest names, last in their lists.
    Shoot(caller::kLegacyDiscoveryCaller163, true, "snmp-settings-sha512-aes256", [](ui::Dialog& dialog) {
        qobject_cast<QAbstractButton*>(dialog.Control(kVersionBoth))->click();
        qobject_cast<QAbstractButton*>(dialog.Control(kOptionUserPassword))->click();
        QTest::keyClicks(dialog.Control(kUserName), "operator");
        QComboBox& auth = *dialog.Combo(kAuthProtocol);
        // The last entry is picked by count, and the text check below fails if another protocol is
        // ever added after it. The privacy list is handled the same way.
        auth.setCurrentIndex(auth.count() - 1);
        EXPECT_EQ(auth.currentText(), "HMAC-SHA-512");
        QTest::keyClicks(dialog.Control(kAuthPassword), "auth-secret");
        QComboBox& priv = *dialog.Combo(kPrivProtocol);
        priv.setCurrentIndex(priv.count() - 1);
        EXPECT_EQ(priv.currentText(), "CFB-AES-256");
        QTest::keyClicks(dialog.Control(kPrivPassword), "priv-secret");
    });
    // From here on the shared state is that of the configured caller, so the legacy shots have to
    // come before this line.
    Configure("pd");
    Shoot(caller::kConfiguredCaller, true, "snmp-settings-enlarged", {});
    // Set after the archive is loaded and before the dialog is built. Together with v3Allowed
    // false it gives the compact layout.
    LDDM::CDiscoveryModule::GetInstance()->GetChecks().SetAt("SNMP", "v1:v2");
    Shoot(caller::kConfiguredCaller, false, "snmp-settings-compact", {});
}

// Manual selection with each address kind chosen and filled in. The IPv4 and
// IPv6 shots play a system new enough for IPv6; the IPX one a computer with
// IPX only.
TEST_F(SettingsScreenshots, ManualSelectionWithEachAddressKind) {
    using namespace ui::manual_ids;
    testing_support::CallAs(caller::kLegacyDiscoveryCaller163);
    testing_support::AllowV3(1);
    // Lives to the end of the test, so each dialog built in the loop sees this system version.
    ScopedEnv os("DISCOVERY_OS_MAJOR", "10");
    // The four flags go to SetUsable in this order and say which address kinds the dialog may
    // offer; `fill` then enters an address of one kind.
    struct Shot {
        const char* name;
        bool ipx, tcpIp, ipv4, ipv6;
        std::function<void(ui::Dialog&)> fill;
    };
    const auto type = [](ui::Dialog& dialog, int id, const char* text) {
        QTest::keyClicks(dialog.Control(id), text);
    };
    // The IPv6 shot has IPv4 usable as well and so clicks the IPv6 radio button first. The IPX
    // shot has one usable kind and clicks none.
    const std::vector<Shot> shots = {
        {"manual-selection-ipv4", false, true, true, true,
         [&](ui::Dialog& dialog) {
             dialog.SetControlText(kIpv4Address, "192.0.2.40");
             type(dialog, kName, "Annex printer");
             type(dialog, kLocation, "Annex, ground floor");
         }},
        {"manual-selection-ipv6", false, true, true, true,
         [&](ui::Dialog& dialog) {
             qobject_cast<QAbstractButton*>(dialog.Control(kIpv6Radio))->click();
             type(dialog, kIpv6Address, "2001:db8:40::17");
             type(dialog, kName, "Annex printer");
             type(dialog, kLocation, "Annex, ground floor");
         }},
        {"manual-selection-ipx", true, false, false, false,
         [&](ui::Dialog& dialog) {
             type(dialog, kIpxNetwork, "0000beef");
             type(dialog, kIpxNode, "00a0c91e4f27");
             type(dialog, kName, "Archive printer");
             type(dialog, kLocation, "Basement");
         }},
    };
    for (const Shot& shot : shots) {
        SCOPED_TRACE(shot.name);
        // Each shot gets a new dialog, so no text typed for one address kind shows up in the next.
        // SetUsable comes before RunModal so that the dialog opens with the right kinds.
        ui::ManualSelectionDialog dialog(testing_support::CallerOf(caller::kLegacyDiscoveryCaller163));
        dialog.SetUsable(shot.ipx, shot.tcpIp, shot.ipv4, shot.ipv6);
        QTimer::singleShot(0, &dialog, [&] {
            shot.fill(dialog);
            QTest::qWait(20);
            Save(dialog, shot.name);
            dialog.EndDialog(2);
        });
        dialog.RunModal();
    }
}

// The discovery settings dialog of each kind of caller, its family list
// collapsed and expanded.
TEST_F(SettingsScreenshots, DiscoverySettingsCollapsedAndExpanded) {
    testing_support::AllowV3(1);
    ScopedEnv os("DISCOVERY_OS_MAJOR", "10");
    struct Shot {
        const char* name;
        int32_t callerMode;
    };
    for (const Shot& shot :
         {Shot{"configured", caller::kConfiguredCaller}, Shot{"141", caller::kLegacyDiscoveryCaller141},
          Shot{"163", caller::kLegacyDiscoveryCaller163}}) {
        SCOPED_TRACE(shot.name);
        // Clears what the previous caller left, such as the archive's configuration. V3 is allowed
        // again after the reset so that it holds for each caller.
        testing_support::ResetSharedCallState();
        testing_support::AllowV3(1);
        // Configure makes its caller current itself; the legacy callers need no archive, only
        // CallAs.
        if (shot.callerMode == caller::kConfiguredCaller)
            Configure("wia");
        else
            testing_support::CallAs(shot.callerMode);
        discovery::DiscoverySettings settings;
        // The installed flags are set by hand, so the pictures do not depend on the protocols of
        // the computer running the test.
        settings.m_bTcpIpInstalled = settings.m_bIPv4Installed = settings.m_bIPv6Installed = 1;
        settings.m_bIpxInstalled = 1;
        settings.m_bDoIpDiscovery = settings.m_bIPv4 = settings.m_bIPv6 = 1;
        settings.m_bUseSubnet = 0;
        settings.m_ipv4RangeFrom = "192.168.2.1";
        settings.m_ipv4RangeTo = "192.168.3.254";
        settings.m_strIPv6RangeFrom = "2001:db8::1";
        settings.m_strIPv6RangeTo = "2001:db8::ff";
        settings.m_subnetMask = "255.255.254.0";
        settings.m_localAddress = "192.168.3.7";
        // Applied after the values above and before the dialog is built, so the caller's own
        // defaults have the last word on what is shown.
        discovery::ApplyModeFamilyDefaults(settings, testing_support::CallerOf(shot.callerMode));
        ui::DiscoverySettingsDialog dialog(settings, testing_support::CallerOf(shot.callerMode));
        QTimer::singleShot(0, &dialog, [&] {
            QTest::qWait(20);
            // The temporary string behind c_str() lives until the end of the full statement, so
            // the pointer is valid throughout Save.
            Save(dialog, QString("discovery-settings-%1-collapsed").arg(shot.name).toStdString().c_str());
            // One toggle on a newly opened dialog expands the list, which is why the collapsed
            // shot is taken first.
            dialog.ToggleFamilyList();
            QTest::qWait(20);
            Save(dialog, QString("discovery-settings-%1-expanded").arg(shot.name).toStdString().c_str());
            dialog.EndDialog(2);
        });
        dialog.RunModal();
    }
}

}  // namespace
