// Manual selection's real widgets, driven by control id on the offscreen
// platform: what the dialog offers for what this computer can search, OK's
// refusals with the field to correct, Cancel undoing the SNMP settings, and
// the discovery dialog listing the entry (checked against lab agents from
// the lab's manager namespace).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/discovery_module.h"
#include "discovery_dialog_fixture.h"
#include "lab/lab.h"
#include "modal_driver.h"
#include "platform/environment.h"
#include "platform/ini_file.h"
#include "platform/message_box.h"
#include "snmp/enterprise.h"
#include "snmp/protocol_codes.h"
#include "store/community.h"
#include "store/id_file_check.h"
#include "store/id_file_cipher.h"
#include "store/settings_locations.h"
#include "store/snmp_settings_values.h"
#include "support/test_caller.h"
#include "ui/manual_selection_dialog.h"
#include "ui/manual_selection_dialog_template.h"
#include "ui/snmp_settings_dialog.h"
#include "ui/snmp_settings_dialog_template.h"

namespace {

using namespace ui::manual_ids;
using sample::DialogTest;
using sample::DrivenDialog;
using sample::kSurveyor;
using sample::RunWithSteps;
using testing_support::MessageBoxRecorder;
using testing_support::ScopedEnv;

constexpr int32_t kScanner = caller::kLegacyDiscoveryCaller163;
constexpr int kManualSelectionButton = ui::discovery_ids::kManualSelection;
constexpr int kStartStop = ui::discovery_ids::kStartStop;
constexpr int kOkButton = ui::discovery_ids::kOk;

std::string Configuration(const char* name) {
    return std::string(DISCOVERY_EXAMPLES_DIR) + "/" + name + ".bin";
}

// The id must belong to a button, as the cast gives null for any other kind of widget. Qt ignores
// click() on a disabled button, so a step on a disabled control changes nothing and shows up only
// in the expectations after it.
void Click(ui::Dialog* dialog, int id) {
    qobject_cast<QAbstractButton*>(dialog->Control(id))->click();
}

// Sends real key presses, so the field's own input handling takes part, unlike SetControlText. The
// field is cleared first because keys would otherwise be added to the text already there; an empty
// text therefore just empties it.
void Type(ui::Dialog* dialog, int id, const QString& text) {
    auto* edit = qobject_cast<QLineEdit*>(dialog->Control(id));
    edit->clear();
    QTest::keyClicks(edit, text);
}

class DrivenEntry : public ui::ManualSelectionDialog {
public:
    using ManualSelectionDialog::ManualSelectionDialog;
    explicit DrivenEntry(int32_t callerMode, QWidget* parent = nullptr)
        : ManualSelectionDialog(testing_support::CallerOf(callerMode), parent) {}
    void Click(int id) { ::Click(this, id); }
    void Type(int id, const QString& text) { ::Type(this, id, text); }
};

class ManualSelectionTest : public DialogTest {};

// First a table of what SetUsable and the system version lead to, then the radios at work. The
// third case shows that both inputs count: IPv6 is passed as usable, yet with major version 5 its
// radio is disabled and IPv4 is chosen.
TEST_F(ManualSelectionTest, TheAddressKindsFollowWhatThisComputerCanSearch) {
    struct Case {
        const char* name;
        // Passed to SetUsable in this order.
        bool ipx, tcpIp, ipv4, ipv6;
        const char* osMajor;
        // What is expected: Radio means the radio is enabled, Checked that it is chosen, Field or
        // Fields that the address can be edited. A radio can be enabled without its field being
        // open, as IPv6 in the first case.
        bool ipv4Radio, ipv6Radio, ipv4Checked, ipv6Checked, ipv4Field, ipv6Field, ipxFields;
    };
    const std::vector<Case> cases = {
        {"IPv4 and IPv6: IPv4 chosen", false, true, true, true, "10", true, true, true, false, true, false,
         false},
        {"IPv6 alone: IPv6 chosen", false, true, false, true, "10", false, true, false, true, false, true,
         false},
        {"IPv6 on an old system is not offered", false, true, true, true, "5", true, false, true, false, true,
         false, false},
        {"IPX only", true, false, false, false, "10", false, false, false, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv os("DISCOVERY_OS_MAJOR", c.osMajor);
        DrivenEntry dialog(kScanner);
        // Set before the dialog runs, so that the table decides what can be searched and not the
        // network of the machine running the test.
        dialog.SetUsable(c.ipx, c.tcpIp, c.ipv4, c.ipv6);
        RunWithSteps(dialog, [&] {
            EXPECT_EQ(dialog.windowTitle(), "Manual Selection");
            // Expected in each case, even for IPX alone, where the field is filled but disabled.
            EXPECT_EQ(dialog.ControlText(kIpv4Address), "255.255.255.255");
            EXPECT_EQ(dialog.IsControlEnabled(kIpv4Radio), c.ipv4Radio);
            EXPECT_EQ(dialog.IsControlEnabled(kIpv6Radio), c.ipv6Radio);
            EXPECT_EQ(dialog.IsChecked(kIpv4Radio), c.ipv4Checked);
            EXPECT_EQ(dialog.IsChecked(kIpv6Radio), c.ipv6Checked);
            EXPECT_EQ(dialog.IsControlEnabled(kIpv4Address), c.ipv4Field);
            EXPECT_EQ(dialog.IsControlEnabled(kIpv6Address), c.ipv6Field);
            EXPECT_EQ(dialog.IsControlEnabled(kIpxNetwork), c.ipxFields);
            EXPECT_EQ(dialog.IsControlEnabled(kIpxNode), c.ipxFields);
        });
    }

    // The radios switch which address field is open.
    DrivenEntry dialog(kScanner);
    dialog.SetUsable(false, true, true, true);
    // With 10 the IPv6 radio is enabled. With 5 it would be disabled, as in the table, and the
    // first click below would do nothing.
    ScopedEnv os("DISCOVERY_OS_MAJOR", "10");
    RunWithSteps(dialog, [&] {
        dialog.Click(kIpv6Radio);
        EXPECT_TRUE(dialog.IsControlEnabled(kIpv6Address));
        EXPECT_FALSE(dialog.IsControlEnabled(kIpv4Address));
        dialog.Click(kIpv4Radio);
        EXPECT_TRUE(dialog.IsControlEnabled(kIpv4Address));
        EXPECT_FALSE(dialog.IsControlEnabled(kIpv6Address));
        // Both address fields read alike as labels; their names tell them apart.
        EXPECT_EQ(dialog.Control(kIpv4Address)->accessibleName(), "IPv4 IP Address:");
        EXPECT_EQ(dialog.Control(kIpv6Address)->accessibleName(), "IPv6 IP Address:");
    });
}

TEST_F(ManualSelectionTest, SnmpSettingsIsOfferedByTheCallersConfiguration) {
    struct Case {
        const char* name;
        const char* configuration;  // null: the legacy caller
        uint8_t v3Allowed;
        bool shown;
    };
    const std::vector<Case> cases = {
        {"a legacy caller without SNMPv3", nullptr, 0, false},
        {"a legacy caller with SNMPv3", nullptr, 1, true},
        {"SNMP support off", "fax", 1, false},
        {"a caller with a community of its own", "pd", 0, true},
        {"a configured caller with SNMPv3", "wia", 1, true},
        {"a configured caller without", "wia", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::ResetSharedCallState();
        int32_t callerMode = kScanner;
        if (c.configuration) {
            ASSERT_EQ(
                LDDM::CDiscoveryModule::GetInstance()->LoadArchive(Configuration(c.configuration).c_str()),
                0);
            callerMode = caller::kConfiguredCaller;
        }
        testing_support::CallAs(callerMode);
        testing_support::AllowV3(c.v3Allowed);
        DrivenEntry dialog(callerMode);
        dialog.SetUsable(false, true, true, false);
        RunWithSteps(dialog, [&] { EXPECT_EQ(dialog.IsControlVisible(kSnmpSettings), c.shown); });
    }
}

// Each refused case has one fault. The steps press OK once and then look at the message, the focus
// and the name field while the dialog is still open; a good entry afterwards shows that the same
// path can also succeed.
TEST_F(ManualSelectionTest, OkRefusesTheFirstFaultyFieldAndFocusesIt) {
    struct Case {
        const char* name;
        QString ipv4, ipv6, name_, location;
        bool chooseIpv6;
        std::string message;
        int focused;
        // The name field after the refusal. A name of spaces is emptied, while "Annex" survives a
        // fault in the address, so that the user need not type it again.
        QString nameAfter;
    };
    // In the third case the IPv4 text is empty too, yet the message is about IPv6: with the IPv6
    // radio chosen, it is the IPv6 address that is judged.
    const std::vector<Case> cases = {
        {"a name of spaces is cleared", "10.0.0.1", "", "   ", "", false,
         "Please enter a name for the device.", kName, ""},
        {"0.0.0.0", "0.0.0.0", "", "Annex", "", false,
         "The IP address 0.0.0.0 is not valid. Please enter a valid IP address.", kIpv4Address, "Annex"},
        {"an IPv6 text of colons only", "", "::", "Annex", "", true,
         "Please enter a valid IPv6 address. The address cannot be empty or all zeros.", kIpv6Address,
         "Annex"},
    };
    ScopedEnv os("DISCOVERY_OS_MAJOR", "10");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MessageBoxRecorder boxes;
        DrivenEntry dialog(kScanner);
        dialog.SetUsable(false, true, true, true);
        const int result = RunWithSteps(dialog, [&] {
            // QApplication::focusWidget() reports a widget only while one of the application's
            // windows is active, so the focus check below needs this wait. A failed ASSERT leaves
            // only the steps, not the whole test.
            ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
            if (c.chooseIpv6) dialog.Click(kIpv6Radio);
            dialog.SetControlText(kIpv4Address, c.ipv4);
            dialog.Type(kIpv6Address, c.ipv6);
            dialog.Type(kName, c.name_);
            dialog.Click(kOk);
            EXPECT_TRUE(dialog.isVisible()) << "stays open";
            // The recorder is new for each case, so one box means that this OK gave exactly one
            // message. The count is asserted because the next lines read element 0.
            ASSERT_EQ(boxes.shown().size(), 1u);
            EXPECT_EQ(boxes.shown()[0].text, c.message);
            EXPECT_EQ(boxes.shown()[0].caption, "Error");
            // The type also carries the button choice, so only the icon bits are compared.
            EXPECT_EQ(boxes.shown()[0].type & platform::kMbIconError, platform::kMbIconError);
            EXPECT_EQ(QApplication::focusWidget(), dialog.Control(c.focused));
            EXPECT_EQ(dialog.ControlText(kName), c.nameAfter);
        });
        // OK did not accept the entry, so the run ends with the Cancel answer.
        EXPECT_EQ(result, platform::kIdCancel);
    }

    // A good entry ends the dialog with the IPv6 address in its short form.
    MessageBoxRecorder boxes;
    DrivenEntry dialog(kScanner);
    dialog.SetUsable(false, true, true, true);
    const int result = RunWithSteps(dialog, [&] {
        dialog.Click(kIpv6Radio);
        dialog.Type(kIpv6Address, "2001:0db8:0000:0000:0000:0000:0000:0042");
        dialog.Type(kName, "Annex printer");
        dialog.Type(kLocation, "Annex, ground floor");
        dialog.Click(kOk);
    });
    EXPECT_EQ(result, platform::kIdOk);
    EXPECT_TRUE(boxes.shown().empty());
    // Leading zeros go and the five zero groups in the middle become "::", so 0db8 turns into db8
    // and 0042 into 42.
    EXPECT_EQ(dialog.address(), "2001:db8::42");
    EXPECT_EQ(dialog.name(), "Annex printer");
    EXPECT_EQ(dialog.location(), "Annex, ground floor");
}

TEST_F(ManualSelectionTest, CancelPutsBackTheIdFileAndTheCommunity) {
    // A driver that keeps a read community of its own.
    ASSERT_EQ(LDDM::CDiscoveryModule::GetInstance()->LoadArchive(Configuration("pd").c_str()), 0);
    testing_support::CallAs(caller::kConfiguredCaller);
    const store::CSNMPRegistry locations(testing_support::CallerOf(caller::kConfiguredCaller));
    const std::string application = platform::FileSystemPath(locations.ApplicationIdFilePath());
    const std::string copy = platform::FileSystemPath(locations.LastSelectedIdFileCopyPath());
    std::filesystem::create_directories(std::filesystem::path(application).parent_path());
    testing_support::WriteFile(copy, "the last selected file");
    const caller::LanguageLibrary language = caller::LanguageLibrary::LoadFor(caller::kConfiguredCaller);
    store::WriteCommNameToIni("orchard", language);
    ASSERT_EQ(store::ReadCommName(), "orchard");

    DrivenEntry dialog(caller::kConfiguredCaller);
    dialog.SetUsable(false, true, true, false);
    RunWithSteps(dialog, [&] {
        // What "SNMP Settings" might have changed meanwhile.
        testing_support::WriteFile(application, "a newer file");
        store::WriteCommNameToIni("meadow", language);
        dialog.Click(kCancel);
    });
    EXPECT_EQ(testing_support::ReadFile(application), "the last selected file");
    EXPECT_EQ(store::ReadCommName(), "orchard");
}

TEST_F(ManualSelectionTest, SnmpSettingsOpensTheSettingsDialogWithoutTheCombinedChoice) {
    ASSERT_EQ(LDDM::CDiscoveryModule::GetInstance()->LoadArchive(Configuration("pd").c_str()), 0);
    testing_support::CallAs(caller::kConfiguredCaller);
    testing_support::AllowV3(1);
    QWidget opener;
    opener.setGeometry(300, 200, 400, 300);
    opener.show();
    DrivenEntry dialog(caller::kConfiguredCaller, &opener);
    dialog.SetUsable(false, true, true, false);
    dialog.SetOpenerTop(120);
    bool opened = false;
    RunWithSteps(dialog, [&] {
        const sample::WhenModal<ui::SnmpSettingsDialog> driver([&](ui::SnmpSettingsDialog* settings) {
            opened = true;
            EXPECT_FALSE(settings->IsControlEnabled(ui::snmp_ids::kVersionBoth));
            // The enlarged layout (pd keeps a community of its own) at the
            // opener's left edge and the given top.
            EXPECT_EQ(settings->pos(), QPoint(opener.frameGeometry().left(), 120));
            Click(settings, ui::snmp_ids::kCancel);
        });
        dialog.Click(kSnmpSettings);
    });
    EXPECT_TRUE(opened);
}

// The discovery dialog with a manual entry: the list limit, a duplicate,
// and an entry listed without a query (a legacy caller, version 13).
TEST_F(ManualSelectionTest, TheDiscoveryDialogListsAnEntryOnceAndNotBeyondItsLimit) {
    std::filesystem::create_directories(dir_.File("profile/.ambrel"));
    ASSERT_TRUE(platform::ReplaceIniSection(IniPath(), "SNMP", {{"SNMPVersion", "13"}, {"IDFilePath", ""}}));
    const auto enter = [](const QString& address, const QString& name) {
        return std::make_unique<sample::WhenModal<ui::ManualSelectionDialog>>(
            [address, name](ui::ManualSelectionDialog* entry) {
                entry->SetControlText(kIpv4Address, address);
                Type(entry, kName, name);
                Type(entry, kLocation, "Annex");
                Click(entry, kOk);
            });
    };
    MessageBoxRecorder boxes;
    DrivenDialog dialog(kScanner);
    RunWithSteps(dialog, [&] {
        {
            const auto driver = enter("192.0.2.40", "Annex printer");
            dialog.Click(kManualSelectionButton);
            dialog.WaitForChecks();
        }
        ASSERT_EQ(dialog.list().RowCount(), 1);
        EXPECT_EQ(dialog.list().ItemText(0, 0), "Annex printer");
        EXPECT_EQ(dialog.list().ItemText(0, 1), "192.0.2.40");
        EXPECT_EQ(dialog.list().ItemText(0, 2), "V1/V2") << "version 13 is listed as V1/V2";
        EXPECT_EQ(dialog.list().ItemText(0, 3), "Annex");
        EXPECT_TRUE(boxes.shown().empty());
        // The keyboard goes on from the new row, not yet selected.
        EXPECT_EQ(dialog.list().currentIndex().row(), 0);
        EXPECT_EQ(dialog.list().SelectedCount(), 0);
        EXPECT_EQ(dialog.focusWidget(), &dialog.list());

        {
            const auto driver = enter("192.0.2.40", "ANNEX PRINTER");
            dialog.Click(kManualSelectionButton);
            dialog.WaitForChecks();
        }
        EXPECT_EQ(dialog.list().RowCount(), 1) << "a duplicate is not listed";
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].text, "This device is already in the list.");

        {
            const auto driver = enter("192.0.2.40", "Annex scanner");
            dialog.Click(kManualSelectionButton);
            dialog.WaitForChecks();
        }
        EXPECT_EQ(dialog.list().RowCount(), 2) << "the same address with another name is listed";

        for (int row = dialog.list().RowCount(); row < 64; ++row)
            dialog.ListNow("Row " + std::to_string(row), "192.0.2.1");
        ASSERT_EQ(dialog.list().RowCount(), 64);
        bool opened = false;
        {
            const sample::WhenModal<ui::ManualSelectionDialog> driver([&](ui::ManualSelectionDialog* entry) {
                opened = true;
                Click(entry, kCancel);
            });
            dialog.Click(kManualSelectionButton);
            dialog.WaitForChecks();
        }
        EXPECT_FALSE(opened) << "a full list does not open manual selection";
        EXPECT_EQ(boxes.shown().back().text, "The device list is full. No more devices can be added.");
    });
}

// In the lab: a device on another subnet is typed in by hand. With SNMPv3
// stored, it is listed only when it answers with the stored ID file's
// credentials, and OK records it like any discovered device.
class ManualSelectionLab : public sample::LabDialogTest<ManualSelectionLab> {
public:
    // Two devices with the same setup; SetUpTestSuite makes the second one silent. Both know both
    // users, so one device can be verified first with the surveyor's credentials and then with the
    // auditor's.
    static lab::LabLayout Layout() {
        lab::DeviceSetup secure;
        secure.sysObjectId = snmp::EnterpriseOid(".2.3.14.4");
        secure.community.clear();
        secure.users = {kSurveyor, kAuditor};
        secure.overrides = {{store::kPrinterNameOid, "octet_str", "Secure MFP"}};
        lab::LabLayout layout;
        layout.devices = {secure, secure};
        return layout;
    }

protected:
    static void SetUpTestSuite() {
        LabDialogTest::SetUpTestSuite();
        if (lab_) lab_->Silence(kSilent);
    }
    void StoreSnmpV3(const std::string& authPassword) {
        ASSERT_NO_FATAL_FAILURE(StoreIdFile(sample::SurveyorIdFile(authPassword)));
    }
    void StoreIdFile(const store::IdFileItems& items) {
        ASSERT_TRUE(store::EncryptIdFile(testing_support::CurrentCaller(), idFile_, items));
        ASSERT_TRUE(
            platform::ReplaceIniSection(IniPath(), "SNMP", {{"SNMPVersion", "3"}, {"IDFilePath", idFile_}}));
    }
    // Manual selection with `address` and `name`, then back in the
    // discovery dialog.
    static void EnterByHand(DrivenDialog& dialog, const std::string& address,
                            const QString& name = "Legal MFP") {
        const sample::WhenModal<ui::ManualSelectionDialog> driver(
            [address, name](ui::ManualSelectionDialog* entry) {
                entry->SetControlText(kIpv4Address, QString::fromStdString(address));
                Type(entry, kName, name);
                Type(entry, kLocation, "Second floor, legal");
                Click(entry, kOk);
            });
        dialog.Click(kManualSelectionButton);
        // The device is asked off the dialog's thread; the user waits for
        // the answer under a wait cursor, and the buttons that would use the
        // list wait with him.
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        for (const int id : {kStartStop, kManualSelectionButton, kOkButton})
            EXPECT_FALSE(dialog.IsControlEnabled(id)) << id;
        dialog.WaitForChecks();
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_TRUE(dialog.IsControlEnabled(kStartStop));
        EXPECT_TRUE(dialog.IsControlEnabled(kManualSelectionButton));
    }

    // Index into the devices of Layout().
    static constexpr size_t kSilent = 1;
    // A second user the secure devices know.
    static inline const lab::V3User kAuditor{"auditor", "SHA", "audit-secret-3", "AES", "audit-priv-3"};
    // The base class is constructed first, so dir_ can already be used here.
    const std::string idFile_ = dir_.File("surveyor.id");
};

TEST_F(ManualSelectionLab, AnSnmpV3DeviceIsListedOnlyWithTheRightIdFileAndOkStoresIt) {
    const std::string refused =
        "The device did not respond to SNMPv3 with the credentials of the user ID file.\n"
        "Check the SNMP settings and try again.";
    MessageBoxRecorder boxes;
    DrivenDialog dialog(kScanner);
    const int result = RunWithSteps(dialog, [&] {
        StoreSnmpV3("wrong-secret");
        EnterByHand(dialog, lab_->device(0).ipv4);
        EXPECT_EQ(dialog.list().RowCount(), 0) << "a wrong ID file lists nothing";
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].text, refused);

        StoreSnmpV3(kSurveyor.authPassword);
        EnterByHand(dialog, lab_->device(kSilent).ipv4);
        EXPECT_EQ(dialog.list().RowCount(), 0) << "a silent device is not listed where it must answer";
        ASSERT_EQ(boxes.shown().size(), 2u);
        EXPECT_EQ(boxes.shown()[1].text, refused);

        EnterByHand(dialog, lab_->device(0).ipv4);
        ASSERT_EQ(dialog.list().RowCount(), 1);
        EXPECT_EQ(boxes.shown().size(), 2u);
        EXPECT_EQ(dialog.list().ItemText(0, 2), "V3");
        // Selecting asks the device once more, with the same credentials.
        dialog.list().SelectRow(0);
        dialog.WaitForChecks();
        EXPECT_TRUE(dialog.IsControlEnabled(ui::discovery_ids::kOk));
        dialog.Click(ui::discovery_ids::kOk);
    });
    EXPECT_EQ(result, platform::kIdOk);
    EXPECT_EQ(platform::IniReadValue(IniPath(), "tester", "Address0"), lab_->device(0).ipv4);
    EXPECT_EQ(platform::IniReadValue(IniPath(), "tester", "Name0"), "Legal MFP");
    EXPECT_EQ(platform::IniReadValue(IniPath(), "tester", "Location0"), "Second floor, legal");
    EXPECT_EQ(platform::IniReadValue(IniPath(), "tester", "SNMP Version0"), "V3");
    EXPECT_EQ(platform::IniReadValue(IniPath(), "tester", "Last Selected IP"), lab_->device(0).ipv4);
}

// An entry verified with other SNMPv3 credentials than the last-selected ID
// file holds takes every SNMPv3 row away: they were found with the old ones.
// With the same credentials the rows stay.
// Cancel while the entered device is still being asked: the dialog ends
// when the check has returned, its result is dropped, and the cursor is the
// usual one again.
TEST_F(ManualSelectionLab, CancelWhileTheEnteredDeviceIsAskedEndsWithoutItsResult) {
    MessageBoxRecorder boxes;
    DrivenDialog dialog(kScanner);
    const int result = RunWithSteps(dialog, [&] {
        StoreSnmpV3(kSurveyor.authPassword);
        const sample::WhenModal<ui::ManualSelectionDialog> driver([&](ui::ManualSelectionDialog* entry) {
            entry->SetControlText(kIpv4Address, QString::fromStdString(lab_->device(kSilent).ipv4));
            Type(entry, kName, "Silent MFP");
            Click(entry, kOk);
        });
        dialog.Click(kManualSelectionButton);
        ASSERT_FALSE(dialog.engine().checks().Idle()) << "the silent device is still being asked";
        dialog.Click(ui::discovery_ids::kCancel);
        EXPECT_EQ(dialog.list().RowCount(), 0);
    });
    EXPECT_EQ(result, platform::kIdCancel);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(boxes.shown().empty()) << "the dropped result shows no message";
    EXPECT_TRUE(dialog.engine().checks().Idle());
}

TEST_F(ManualSelectionLab, AnEntryVerifiedWithOtherCredentialsTakesTheEarlierSnmpV3RowsAway) {
    // The folder of the last-selected copy, which a listed SNMPv3 entry writes.
    const std::string copy = platform::FileSystemPath(
        store::CSNMPRegistry(testing_support::CallerOf(kScanner)).LastSelectedIdFileCopyPath());
    std::filesystem::create_directories(std::filesystem::path(copy).parent_path());
    MessageBoxRecorder boxes;
    DrivenDialog dialog(kScanner);
    RunWithSteps(dialog, [&] {
        const auto names = [&] {
            std::vector<QString> listed;
            for (int row = 0; row < dialog.list().RowCount(); ++row)
                listed.push_back(dialog.list().ItemText(row, 0));
            return listed;
        };
        StoreSnmpV3(kSurveyor.authPassword);
        EnterByHand(dialog, lab_->device(0).ipv4, "Legal MFP");
        ASSERT_EQ(names(), (std::vector<QString>{"Legal MFP"}));
        ASSERT_TRUE(std::filesystem::exists(copy));
        dialog.ListNow("Plain", "192.0.2.9");
        dialog.ListNow("Other secure", "192.0.2.10", snmp::SnmpVersion::V3);

        EnterByHand(dialog, lab_->device(0).ipv4, "Legal MFP 2");
        EXPECT_EQ(names(), (std::vector<QString>{"Legal MFP", "Plain", "Other secure", "Legal MFP 2"}));

        store::IdFileItems auditor;
        auditor.user = kAuditor.name;
        auditor.authPassword = kAuditor.authPassword;
        auditor.privPassword = kAuditor.privPassword;
        auditor.authProtocol = snmp::kAuthHmacSha;
        auditor.privProtocol = snmp::kPrivCfbAes128;
        StoreIdFile(auditor);
        EnterByHand(dialog, lab_->device(0).ipv4, "Legal MFP 3");
        EXPECT_EQ(names(), (std::vector<QString>{"Plain", "Legal MFP 3"}));
        EXPECT_EQ(dialog.list().ItemText(1, 2), "V3");
        EXPECT_TRUE(boxes.shown().empty()) << boxes.shown().front().text;
    });
}

}  // namespace
