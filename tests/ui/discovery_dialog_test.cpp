// The discovery dialog's real widgets, driven by control id on the offscreen
// platform: its window states, the run's start and stop, the animation, the
// close rules, help, the device information line, OK's record of the list and
// the choice, and the removal of SNMPv1/v2c rows. Runs and device requests go
// out from the lab's manager namespace only.
#include "ui/discovery_dialog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "caller/language_library.h"
#include "config/discovery_module.h"
#include "discovery_dialog_fixture.h"
#include "lab/lab.h"
#include "platform/environment.h"
#include "platform/ini_file.h"
#include "platform/registry.h"
#include "snmp/enterprise.h"
#include "snmp/protocol_codes.h"
#include "store/community.h"
#include "store/id_file_cipher.h"
#include "store/settings_locations.h"
#include "store/snmp_settings_values.h"
#include "support/shared_state.h"
#include "support/temp_dir.h"
#include "support/test_caller.h"
#include "support/test_environment.h"
#include "ui/discovery_dialog_template.h"
#include "ui/discovery_settings_dialog.h"
#include "ui/help_viewer.h"
#include "ui/list_view.h"
#include "ui/manual_selection_dialog.h"
#include "ui/native_window.h"
#include "ui/snmp_settings_dialog.h"

namespace {

using namespace ui::discovery_ids;
using discovery::DiscoveredDevice;
using sample::DialogTest;
using sample::DrivenDialog;
using sample::kSurveyor;
using sample::PumpUntil;
using sample::RunWithSteps;
using testing_support::ScopedEnv;

// Texts of the default language library.
const QString kStartText = "Start &Discovery";
// The ampersand marks the mnemonic letter. ControlText hands it back with the text, so the
// expected strings carry it too.
const QString kStopText = "&Stop Discovery";
const QString kRunningStatus = "Please wait while Ambrel Discovery searches your network for devices.";
const QString kEndedStatus = "Discovery finished. Select a device and click OK, or start a new discovery.";
const QString kInitialStatus = "Click Start Discovery to search your network for Ambrel devices.";

// Filled by position, both in StatesOf and in the expected lists of the tests. A new or moved
// member has to be changed in all of them, and two swapped bools would still compile. The member
// close stands for the window's close command, not for a button.
struct ButtonStates {
    bool start, advanced, manual, ok, cancel, help, close;
    QString startText, status;
};

ButtonStates StatesOf(DrivenDialog& dialog) {
    return {dialog.IsControlEnabled(kStartStop),
            dialog.IsControlEnabled(kAdvanced),
            dialog.IsControlEnabled(kManualSelection),
            dialog.IsControlEnabled(kOk),
            dialog.IsControlEnabled(kCancel),
            dialog.IsControlEnabled(kHelp),
            dialog.IsCloseEnabled(),
            dialog.ControlText(kStartStop),
            dialog.ControlText(kStatus)};
}

// All comparisons are EXPECT, so one wrong state lists every control that differs. The trace adds
// the name of the state to each of those messages.
void ExpectStates(const ButtonStates& actual, const ButtonStates& expected, const char* state) {
    SCOPED_TRACE(state);
    EXPECT_EQ(actual.start, expected.start);
    EXPECT_EQ(actual.advanced, expected.advanced);
    EXPECT_EQ(actual.manual, expected.manual);
    EXPECT_EQ(actual.ok, expected.ok);
    EXPECT_EQ(actual.cancel, expected.cancel);
    EXPECT_EQ(actual.help, expected.help);
    EXPECT_EQ(actual.close, expected.close);
    EXPECT_EQ(actual.startText, expected.startText);
    EXPECT_EQ(actual.status, expected.status);
}

// The values are name, address, version text, location and model. The addresses come from a block
// reserved for documentation, so no real device is meant by them.
const DiscoveredDevice kLobby{"Lobby scanner", "198.51.100.2", "V1/V2", "Ground floor", "Rowan 2400"};
const DiscoveredDevice kSecure{"Secure MFP", "198.51.100.7", "V3", "Legal", "Hazel 1490"};
// A name that U+202E would show turned around; the list shows the control
// as U+FFFD, and the choice keeps the name as the device gave it.
const DiscoveredDevice kMirrored{"Hall \u202Ecod.exe", "198.51.100.9", "V1/V2", "Annex", "Rowan 2400"};

// Begin and End are called directly, so the window's states are checked without an engine run or a
// network.
TEST_F(DialogTest, TheButtonsFollowTheWindowState) {
    DrivenDialog dialog(caller::kLegacyDiscoveryCaller163);
    RunWithSteps(dialog, [&] {
        EXPECT_EQ(dialog.windowTitle(), "Ambrel Device Discovery");
        // The fourth value is OK: it is disabled because nothing is selected yet, while every
        // other control is enabled.
        ExpectStates(StatesOf(dialog),
                     {true, true, true, false, true, true, true, kStartText, kInitialStatus},
                     "after opening");
        dialog.BeginDiscoveryUi();
        EXPECT_TRUE(dialog.running());
        // Start stays enabled during a run because it now serves as Stop, and Help stays enabled
        // as well. Everything that would open another dialog or end this one is off, the close
        // command included.
        ExpectStates(StatesOf(dialog),
                     {true, false, false, false, false, true, false, kStopText, kRunningStatus}, "running");
        EXPECT_FALSE(dialog.IsControlEnabled(kLink));
        EXPECT_EQ(dialog.ControlGeometry(kLink).width(), 0) << "the link is hidden while running";
        dialog.Add(kLobby);
        dialog.EndDiscoveryUi();
        EXPECT_FALSE(dialog.running());
        // OK stays disabled although the list has a row. It depends on a selection, not on the
        // list being filled.
        ExpectStates(StatesOf(dialog), {true, true, true, false, true, true, true, kStartText, kEndedStatus},
                     "after a run, nothing selected");
        EXPECT_EQ(dialog.list().RowCount(), 1) << "the rows stay";
        EXPECT_EQ(dialog.focusWidget(), dialog.Control(kStartStop)) << "the focus goes back to Start";
    });
}

TEST_F(DialogTest, TheAnimationTurnsFramesTwoToSixWhileRunningAndRestsOnOne) {
    DrivenDialog dialog(caller::kLegacyDiscoveryCaller163);
    RunWithSteps(dialog, [&] {
        EXPECT_EQ(dialog.animationFrame(), 1);
        const QRect mark = dialog.ControlGeometry(kAnimationMark);
        // Taken before the run starts, as the picture that the running frames must differ from and
        // that must come back at the end.
        const QImage resting = dialog.grab(QRect(mark.topLeft(), QSize(31, 31))).toImage();
        dialog.BeginDiscoveryUi();
        std::vector<int> frames;
        std::set<QByteArray> pictures;
        // The ticks are made by calling OnTimer directly. No event loop runs inside this loop, so
        // a real timer cannot slip in a tick and shift the sequence.
        for (int tick = 0; tick < 6; ++tick) {
            dialog.OnTimer(1);
            frames.push_back(dialog.animationFrame());
            const QImage picture = dialog.grab(QRect(mark.topLeft(), QSize(31, 31))).toImage();
            EXPECT_NE(picture, resting) << "frame " << dialog.animationFrame() << " is drawn";
            // QImage has no ordering for a set, so the raw pixels are stored as bytes. QByteArray
            // copies them, which is needed because the image goes away with each pass.
            pictures.insert(
                QByteArray(reinterpret_cast<const char*>(picture.constBits()), picture.sizeInBytes()));
        }
        // The sixth tick goes from 6 back to 2 and not to 1, because frame 1 belongs to the idle
        // window. Six ticks therefore give only five different pictures.
        EXPECT_EQ(frames, (std::vector<int>{2, 3, 4, 5, 6, 2}));
        EXPECT_EQ(pictures.size(), 5u) << "five different pictures";
        dialog.EndDiscoveryUi();
        EXPECT_EQ(dialog.animationFrame(), 1);
        EXPECT_EQ(dialog.grab(QRect(mark.topLeft(), QSize(31, 31))).toImage(), resting);
    });
}

TEST_F(DialogTest, TheCloseRequestAndEscapeAreIgnoredWhileRunning) {
    DrivenDialog dialog(caller::kLegacyDiscoveryCaller163);
    const int result = RunWithSteps(dialog, [&] {
        dialog.BeginDiscoveryUi();
        dialog.close();
        // The key goes to the Start button, which is enabled during a run. Escape would by default
        // reject a QDialog, so the dialog has to hold it back itself.
        QTest::keyClick(dialog.Control(kStartStop), Qt::Key_Escape);
        // Lets the event loop run for a moment, so that a close which was merely queued would take
        // effect before the check.
        QTest::qWait(20);
        EXPECT_TRUE(dialog.isVisible()) << "ended while running";
        dialog.EndDiscoveryUi();
        // The same request as above, now after the run has ended. It shows that the earlier one
        // was refused because of the run and not in general.
        dialog.close();
        EXPECT_TRUE(PumpUntil([&] { return !dialog.isVisible(); }, std::chrono::seconds(5)));
    });
    EXPECT_EQ(result, 2) << "the close request ends the dialog as Cancel";
}

TEST_F(DialogTest, F1FromAnyControlOpensTheDiscoveryDialogsHelpTopic) {
    DrivenDialog dialog(caller::kLegacyDiscoveryCaller163);
    RunWithSteps(dialog, [&] {
        dialog.Add(kLobby);  // the list has a row to focus
        // OK is not in this list: without a selection it is disabled, and a disabled widget takes
        // neither focus nor keys.
        for (const int id : {kDeviceList, kStartStop, kAdvanced, kManualSelection, kCancel, kHelp}) {
            SCOPED_TRACE(id);
            QWidget* control = dialog.Control(id);
            control->setFocus();
            QTest::keyClick(control, Qt::Key_F1);
            // Set to null again for each control, so a viewer found for the previous one cannot
            // satisfy the wait. The viewer is recognised by its class name among the visible
            // top-level windows.
            QWidget* help = nullptr;
            EXPECT_TRUE(PumpUntil(
                [&] {
                    for (QWidget* widget : QApplication::topLevelWidgets())
                        if (widget != &dialog && widget->isVisible() && widget->inherits("ui::HelpViewer"))
                            help = widget;
                    return help != nullptr;
                },
                std::chrono::seconds(5)));
            if (help) {
                // The topic is carried in the fragment of the viewer's URL, the part after the
                // number sign.
                EXPECT_TRUE(help->property("source").toUrl().fragment().contains("discovery-dialog"))
                    << help->property("source").toUrl().toString().toStdString();
                // The viewer must be gone before the next control is tried, otherwise the search
                // would find this one and pass without F1 having worked.
                help->close();
                QTest::qWait(10);
            }
        }
    });
}

// The rows go by the version they were found with, whatever their version
// text reads in the user's language.
TEST_F(DialogTest, RemovingSnmpV1RowsVisitsAdjacentRowsOnce) {
    using snmp::SnmpVersion;
    DrivenDialog dialog(caller::kLegacyDiscoveryCaller163);
    RunWithSteps(dialog, [&] {
        dialog.BeginDiscoveryUi();
        // V1 and V2c rows stand next to each other at 0 and 1 and at 3 and 4. A loop that steps
        // forward after each removal would skip the second of a pair. Only indexes 2 and 5 are V3
        // and remain.
        const SnmpVersion versions[] = {SnmpVersion::V1, SnmpVersion::V2c, SnmpVersion::V3, SnmpVersion::V1,
                                        SnmpVersion::V1, SnmpVersion::V3,  SnmpVersion::V2c};
        for (int i = 0; i < 7; ++i) {
            DiscoveredDevice row{"row " + std::to_string(i), "198.51.100." + std::to_string(i + 10),
                                 versions[i] == SnmpVersion::V3 ? "SNMPv3" : "V1/V2", "", ""};
            // The version is set apart from the text shown in the row, and removal goes by this
            // field. The text of the V3 rows reads differently here from the one used elsewhere in
            // these tests.
            row.answeredVersion = versions[i];
            dialog.Add(row);
        }
        dialog.EndDiscoveryUi();
        dialog.RemoveV1V2Devices("meadow", "meadow");
        EXPECT_EQ(dialog.list().RowCount(), 7) << "the same community keeps every row";
        // The two names differ only in the case of the first letter. Community names are
        // case-sensitive, so this counts as a change and the rows go.
        dialog.RemoveV1V2Devices("meadow", "Meadow");
        ASSERT_EQ(dialog.list().RowCount(), 2);
        EXPECT_EQ(dialog.list().ItemText(0, 0), "row 2");
        EXPECT_EQ(dialog.list().ItemText(1, 0), "row 5");
    });
}

// Each case opens a dialog of its own, fills the list, ends it with OK and compares the user's INI
// section with the rows given.
TEST_F(DialogTest, OkRecordsExactlyTheListedRowsAndTheSelection) {
    struct Case {
        const char* name;
        std::vector<DiscoveredDevice> rows;
        int select;  // -1 none
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {"no rows", {}, -1, {}},
        {"one row, not selected",
         {kLobby},
         -1,
         {"Address0", "Name0", "Location0", "Model0", "SNMP Version0"}},
        {"three rows, the second selected", {kLobby, kSecure, kLobby}, 1, {}},
        {"a name with a bidirectional control, selected", {kLobby, kMirrored}, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // create_directories returns false when the folder is already there, as it is from the
        // second case on, so existence is accepted too.
        ASSERT_TRUE(std::filesystem::create_directories(dir_.File("profile/.ambrel")) ||
                    std::filesystem::exists(dir_.File("profile/.ambrel")));
        // An entry left from before. The cases write at most three rows, numbered 0 to 2, so
        // Address9 is not overwritten by any of them and disappears only if the old section is
        // cleared.
        ASSERT_TRUE(platform::ReplaceIniSection(IniPath(), "tester", {{"Address9", "192.0.2.9"}}));
        DrivenDialog dialog(caller::kLegacyDiscoveryCaller163);
        const int result = RunWithSteps(dialog, [&] {
            dialog.BeginDiscoveryUi();
            for (const DiscoveredDevice& row : c.rows) dialog.Add(row);
            dialog.EndDiscoveryUi();
            if (c.select >= 0) {
                // Selecting asks the device; without the lab the request is
                // never sent, so the selection is made without the list's
                // notification.
                QSignalBlocker quiet(&dialog.list());
                dialog.list().SelectRow(c.select);
            }
            // The handler is called directly. Where no row is selected the OK button is disabled,
            // and a click on it would do nothing.
            dialog.OnOK();
        });
        EXPECT_EQ(result, 1);
        const std::vector<std::string> sections = platform::IniSectionNames(IniPath());
        EXPECT_EQ(platform::IniReadValue(IniPath(), "tester", "Address9"), std::nullopt)
            << "rows of earlier dialogs go";
        // Rows are numbered from 0 in list order, without gaps. The case with the lobby scanner
        // twice expects two entries, so equal rows are not merged.
        for (size_t i = 0; i < c.rows.size(); ++i) {
            const std::string n = std::to_string(i);
            EXPECT_EQ(platform::IniReadValue(IniPath(), "tester", "Address" + n), c.rows[i].address);
            EXPECT_EQ(platform::IniReadValue(IniPath(), "tester", "Name" + n), c.rows[i].name);
            EXPECT_EQ(platform::IniReadValue(IniPath(), "tester", "SNMP Version" + n), c.rows[i].snmpVersion);
        }
        // The number after the last row has to be missing. With no rows at all this is Address0.
        EXPECT_EQ(platform::IniReadValue(IniPath(), "tester", "Address" + std::to_string(c.rows.size())),
                  std::nullopt);
        const std::optional<std::string> lastSelected =
            platform::IniReadValue(IniPath(), "tester", "Last Selected IP");
        if (c.select >= 0) {
            // The selection is stored with the values of the row itself. For the name with U+202E
            // this means the original character, not the replacement that the list shows.
            EXPECT_EQ(lastSelected, c.rows[static_cast<size_t>(c.select)].address);
            EXPECT_EQ(platform::IniReadValue(IniPath(), "tester", "Last Selected Name"),
                      c.rows[static_cast<size_t>(c.select)].name);
            EXPECT_EQ(platform::IniReadValue(IniPath(), "tester", "Last Selected SNMP Version"),
                      c.rows[static_cast<size_t>(c.select)].snmpVersion);
        } else {
            // Without a selection the key is missing altogether, instead of being present with an
            // empty value.
            EXPECT_EQ(lastSelected, std::nullopt);
        }
    }
}

// When the choice cannot be stored, OK says so, naming the file where it
// can, and the dialog stays open with its rows.
TEST_F(DialogTest, OkThatCannotStoreTheChoiceSaysSoAndKeepsTheDialogOpen) {
    const std::string folder = dir_.File("profile/.ambrel");
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool profileKnown;
    };
    // A folder in the file's place prevents writing it, and a file in the folder's place prevents
    // making the folder. The third case needs no arrangement, as its profile path alone causes the
    // failure. The steps are functions so that they act after the profile folder has been emptied.
    const Case cases[] = {
        {"the file cannot be written", [&] { std::filesystem::create_directories(IniPath()); }, true},
        {"the folder cannot be made", [&] { testing_support::WriteFile(folder, "not a folder"); }, true},
        {"the profile folder does not expand", [] {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before leaves a folder or a file in the way, so each one starts from a new,
        // empty profile folder.
        std::filesystem::remove_all(dir_.File("profile"));
        std::filesystem::create_directories(dir_.File("profile"));
        c.arrange();
        // Set before the dialog is created, and in force until the end of this pass. The value for
        // the third case is a path of 301 characters.
        ScopedEnv profile("USERPROFILE", c.profileKnown ? dir_.File("profile") : "/" + std::string(300, 'p'));
        // Placed before the dialog, so that it catches the message box and the test does not stop
        // at one waiting for a user.
        testing_support::MessageBoxRecorder boxes;
        DrivenDialog dialog(caller::kLegacyDiscoveryCaller163);
        const int result = RunWithSteps(dialog, [&] {
            dialog.BeginDiscoveryUi();
            dialog.Add(kLobby);
            dialog.EndDiscoveryUi();
            dialog.OnOK();
            // Checked right after the handler returns: a failed save must not have closed the
            // dialog or emptied the list.
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_EQ(dialog.list().RowCount(), 1);
            ASSERT_EQ(boxes.shown().size(), 1u);
            const std::string& text = boxes.shown()[0].text;
            EXPECT_NE(text.find("not saved"), std::string::npos) << text;
            // Compares two truth values: the path must appear in the message when the profile is
            // known, and must not appear when it is not.
            EXPECT_EQ(text.find(IniPath()) != std::string::npos, c.profileKnown) << text;
            EXPECT_EQ(boxes.shown()[0].owner, ui::NativeHandle(&dialog));
        });
        // The failed OK must not leave its own result behind. The dialog still ends with the value
        // for Cancel.
        EXPECT_EQ(result, platform::kIdCancel);
    }
}

TEST_F(DialogTest, ScreenReadersGetANameForEveryControlAndTheListAsATable) {
    DrivenDialog dialog(caller::kLegacyDiscoveryCaller163);
    RunWithSteps(dialog, [&] {
        dialog.BeginDiscoveryUi();
        dialog.Add(kLobby);
        dialog.Add(kSecure);
        dialog.EndDiscoveryUi();
        for (const int id :
             {kStartStop, kAdvanced, kManualSelection, kOk, kCancel, kHelp, kStatus, kInformationCaption}) {
            QAccessibleInterface* control = QAccessible::queryAccessibleInterface(dialog.Control(id));
            ASSERT_NE(control, nullptr) << id;
            EXPECT_FALSE(control->text(QAccessible::Name).isEmpty()) << id;
            // The ampersand is only a marker for the mnemonic, and a screen reader would read it
            // out as part of the name.
            EXPECT_FALSE(control->text(QAccessible::Name).contains('&')) << id;
        }
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(dialog.Control(kDeviceList));
        ASSERT_NE(list, nullptr);
        // Qt returns null here for a widget that does not offer itself as a table, so the cells
        // can be asked for only after this check.
        QAccessibleTableInterface* table = list->tableInterface();
        ASSERT_NE(table, nullptr) << "the device list reads as a table";
        EXPECT_EQ(table->rowCount(), 2);
        EXPECT_EQ(table->columnCount(), 5);
        // cellAt counts row and column from 0, so row 1 is the second device added. Column 0 holds
        // the name and column 2 the version text.
        EXPECT_EQ(table->cellAt(1, 0)->text(QAccessible::Name), "Secure MFP");
        EXPECT_EQ(table->cellAt(1, 2)->text(QAccessible::Name), "V3");
        EXPECT_EQ(table->columnDescription(1), "Address");
    });
}

// Without its language library no dialog opens: each says so, in the one
// text that needs no library, in a box it owns.
TEST_F(DialogTest, NoDialogOpensWithoutItsLanguageLibrary) {
    // A configured caller whose configuration names no language library.
    LDDM::CDiscoveryModule::GetInstance()->m_strLangDllPath.clear();
    testing_support::CallAs(caller::kConfiguredCaller);
    // All four are created without a library. The failure is expected from RunModal, not from the
    // constructors.
    ui::DiscoveryDialog discoveryDialog(testing_support::CallerOf(caller::kConfiguredCaller));
    ui::DiscoverySettingsDialog settingsDialog(discovery::DiscoverySettings{},
                                               testing_support::CallerOf(caller::kConfiguredCaller));
    ui::ManualSelectionDialog manualDialog(testing_support::CallerOf(caller::kConfiguredCaller));
    ui::SnmpSettingsDialog snmpDialog(testing_support::CallerOf(caller::kConfiguredCaller));
    const std::pair<const char*, ui::Dialog*> dialogs[] = {{"discovery", &discoveryDialog},
                                                           {"discovery settings", &settingsDialog},
                                                           {"manual selection", &manualDialog},
                                                           {"SNMP settings", &snmpDialog}};
    for (const auto& [name, dialog] : dialogs) {
        SCOPED_TRACE(name);
        // A new recorder for each dialog, so that the count of one box below belongs to this
        // dialog alone.
        testing_support::MessageBoxRecorder boxes;
        // No steps are needed to end the dialog, because RunModal is expected to return by itself
        // without showing the window.
        EXPECT_EQ(dialog->RunModal(), platform::kIdCancel);
        EXPECT_FALSE(dialog->isVisible());
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].text, "Could not load language library");
        EXPECT_EQ(boxes.shown()[0].caption, "");
        EXPECT_EQ(boxes.shown()[0].owner, ui::NativeHandle(dialog));
    }
}

// Cancel leaves the user's section as it was for a caller without a read
// community of its own; a caller with one gets its community back.
TEST_F(DialogTest, CancelWritesBackOnlyACommunityOfTheCallersOwn) {
    // The folder exists before the first dialog opens, so a missing entry afterwards cannot be put
    // down to a missing folder.
    std::filesystem::create_directories(dir_.File("profile/.ambrel"));
    {
        // The block destroys the first dialog before the module is loaded and the caller is
        // changed for the second half.
        DrivenDialog dialog(caller::kLegacyDiscoveryCaller163);
        RunWithSteps(dialog, [&] { dialog.Click(kCancel); });
        EXPECT_EQ(platform::IniReadValue(IniPath(), "tester", "SNMPCommunityName"), std::nullopt)
            << "the default community is not made the user's own";
    }
    const std::string pd = std::string(DISCOVERY_EXAMPLES_DIR) + "/pd.bin";
    // The second caller takes its settings from this archive. The test stops here if loading
    // fails, as nothing below would mean anything without it.
    ASSERT_EQ(LDDM::CDiscoveryModule::GetInstance()->LoadArchive(pd.c_str()), 0);
    testing_support::CallAs(caller::kConfiguredCaller);
    const caller::LanguageLibrary language = caller::LanguageLibrary::LoadFor(caller::kConfiguredCaller);
    // Stored before the dialog is created, because this is the value the dialog must find at
    // opening and put back on Cancel.
    store::WriteCommNameToIni("orchard", language);
    DrivenDialog dialog(caller::kConfiguredCaller);
    RunWithSteps(dialog, [&] {
        // Changes the stored community while the dialog is open. Without this the final check
        // would pass even if Cancel wrote nothing.
        store::WriteCommNameToIni("changed meanwhile", language);
        dialog.Click(kCancel);
    });
    EXPECT_EQ(store::ReadCommName(), "orchard");
}

// Cancel writes the user's ID file back as it was when the dialog opened,
// but only when that copy decrypted: one that did not holds no credentials.
TEST_F(DialogTest, CancelPutsBackTheUsersIdFileOnlyFromACopyThatDecrypted) {
    const std::string path = platform::FileSystemPath(
        store::CSNMPRegistry(testing_support::CallerOf(caller::kLegacyDiscoveryCaller163))
            .ApplicationIdFilePath());
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    store::IdFileItems original;
    original.user = "operator";
    original.authPassword = "auth-secret";
    original.privPassword = "priv-secret";
    original.authProtocol = snmp::kAuthHmacSha;
    original.privProtocol = snmp::kPrivCfbAes128;
    // The two sets differ only in the user name, so that name alone tells which of them the file
    // holds at the end.
    store::IdFileItems changed = original;
    changed.user = "someone-else";

    struct Case {
        const char* name;
        bool decryptsAtOpening;
        const char* userAfterCancel;
    };
    const Case cases[] = {
        {"a copy that decrypted is written back", true, "operator"},
        {"a copy that did not decrypt leaves the file alone", false, "someone-else"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.decryptsAtOpening) {
            ASSERT_TRUE(store::EncryptIdFile(testing_support::CurrentCaller(), path, original));
        } else {
            // Plain text in place of an encrypted file, so the copy taken at opening cannot be
            // decrypted.
            testing_support::WriteFile(path, "damaged");
        }
        testing_support::MessageBoxRecorder boxes;
        DrivenDialog dialog(caller::kLegacyDiscoveryCaller163);
        const int result = RunWithSteps(dialog, [&] {
            // Another dialog of this one changes the file meanwhile.
            ASSERT_TRUE(store::EncryptIdFile(testing_support::CurrentCaller(), path, changed));
            dialog.Click(kCancel);
        });
        EXPECT_EQ(result, 2);
        const std::optional<store::IdFileItems> after =
            store::DecryptIdFile(testing_support::CurrentCaller(), path);
        // Reading the file back must succeed in both cases. In the second, the file goes from the
        // damaged text to the changed items, and Cancel must not bring the damaged text back.
        ASSERT_TRUE(after);
        EXPECT_EQ(after->user, c.userAfterCancel);
        // The damaged file at opening must also stay without a message, since the user has not
        // asked for anything that needs it.
        EXPECT_TRUE(boxes.shown().empty())
            << "no ID-file error: " << (boxes.shown().empty() ? "" : boxes.shown()[0].text);
    }
}

// --- in the lab ---------------------------------------------------------------

// Three agents of a family that caller 163 searches; the first also has an
// SNMPv3 user.
class DialogLabTest : public sample::LabDialogTest<DialogLabTest> {
public:
    static lab::LabLayout Layout() {
        lab::LabLayout layout;
        for (const char* model : {".2.3.30.1", ".2.3.30.2", ".2.3.30.3"}) {
            lab::DeviceSetup device;
            device.sysObjectId = snmp::EnterpriseOid(model);
            layout.devices.push_back(device);
        }
        // Only device 0 gets the user, and only after the loop, because the entry has to exist
        // before it can be indexed.
        layout.devices[0].users = {kSurveyor};
        return layout;
    }

protected:
    // Replaces the whole SNMP section, so entries other than these two do not survive. It is
    // called before the dialog is created. A failing ASSERT leaves only this function, not the
    // test that called it.
    void StoreSnmpSettings(int version, const std::string& idFile) {
        ASSERT_TRUE(platform::ReplaceIniSection(
            IniPath(), "SNMP", {{"SNMPVersion", std::to_string(version)}, {"IDFilePath", idFile}}));
    }
};

TEST_F(DialogLabTest, PressingStartTwiceStopsAtOnceAndKeepsTheRowsFoundSoFar) {
    DrivenDialog dialog(caller::kLegacyDiscoveryCaller163);
    RunWithSteps(dialog, [&] {
        dialog.Click(kStartStop);
        ASSERT_TRUE(dialog.running());
        // Waits for the first row, so that the stop comes in the middle of a run and there is
        // something to keep.
        ASSERT_TRUE(PumpUntil([&] { return dialog.list().RowCount() > 0; })) << "no row came";
        dialog.Click(kStartStop);
        // No events are handled between the click and this check, so the click itself has to bring
        // the window back to idle, without waiting for the workers.
        EXPECT_FALSE(dialog.running()) << "idle at once";
        EXPECT_EQ(dialog.ControlText(kStartStop), kStartText);
        const int kept = dialog.list().RowCount();
        EXPECT_GT(kept, 0);
        // The workers may go on for a while after the window is idle, so their end is awaited
        // separately.
        EXPECT_TRUE(PumpUntil([&] { return !dialog.engine().WorkersRunning(); }))
            << "the workers did not end";
        // A row that a worker had already posted would be delivered in this time and change the
        // count.
        QTest::qWait(50);
        EXPECT_EQ(dialog.list().RowCount(), kept) << "no row after the stop";
        EXPECT_FALSE(dialog.running());
    });
}

TEST_F(DialogLabTest, ARunListsTheAgentsAndEndsInTheIdleState) {
    DrivenDialog dialog(caller::kLegacyDiscoveryCaller163);
    RunWithSteps(dialog, [&] {
        dialog.Click(kStartStop);
        ASSERT_TRUE(PumpUntil([&] { return !dialog.running(); }, std::chrono::seconds(40)))
            << "the run did not end";
        // The order in which devices answer is not fixed, so the addresses are compared as a set.
        std::set<std::string> addresses;
        for (int row = 0; row < dialog.list().RowCount(); ++row)
            addresses.insert(dialog.list().ItemText(row, 1).toStdString());
        EXPECT_EQ(addresses,
                  (std::set<std::string>{lab_->device(0).ipv4, lab_->device(1).ipv4, lab_->device(2).ipv4}));
        EXPECT_EQ(dialog.ControlText(kStatus), kEndedStatus);
        // When the window reports the end of the run by itself, the workers have to be finished
        // too, unlike after a stop by the user.
        EXPECT_FALSE(dialog.engine().WorkersRunning());
    });
}

// The run's end records the listed addresses; OK, which ends the window's
// run state once more, keeps that record.
TEST_F(DialogLabTest, OkKeepsTheLastDiscoveredListOfTheRun) {
    const std::string keyPath = "Software\\Ambrel\\Discovery\\LastDiscovered";
    platform::RegistryKey key;
    ASSERT_EQ(platform::RegistryKey::Create(platform::RegistryHive::CurrentUser, keyPath, key), 0u);
    // Reads the key again at each call and gathers the values' data, without regard to their names
    // or order. The data is taken as text up to its terminating zero.
    const auto recorded = [&] {
        std::set<std::string> addresses;
        std::vector<platform::RegistryValue> values;
        EXPECT_EQ(key.EnumValues(values), 0u);
        for (const platform::RegistryValue& value : values)
            addresses.insert(reinterpret_cast<const char*>(value.data.data()));
        return addresses;
    };
    const std::set<std::string> agents = {lab_->device(0).ipv4, lab_->device(1).ipv4, lab_->device(2).ipv4};
    DrivenDialog dialog(caller::kLegacyDiscoveryCaller163);
    const int result = RunWithSteps(dialog, [&] {
        dialog.Click(kStartStop);
        ASSERT_TRUE(PumpUntil([&] { return !dialog.running(); }, std::chrono::seconds(40)))
            << "the run did not end";
        // Checked before OK, so that a record written only by OK could not pass for the one made
        // at the end of the run.
        ASSERT_EQ(recorded(), agents) << "the end of the run records the list";
        // No row is selected, so the button is disabled and the handler is called directly.
        dialog.OnOK();
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(recorded(), agents);
}

TEST_F(DialogLabTest, SelectingARowShowsItsWebPageLinkAndEnablesOk) {
    struct Case {
        const char* name;
        std::function<std::string()> address;
        const char* version;
        std::function<std::string()> link;
    };
    const Case cases[] = {
        {"IPv4", [] { return lab_->device(1).ipv4; }, "V1/V2",
         [] { return "http://" + lab_->device(1).ipv4 + ":8080"; }},
        {"IPv6 with its scope", [] { return lab_->device(1).linkLocal + "%" + lab_->managerInterface(0); },
         "V1/V2",
         [] {
             return "http://[" + lab_->device(1).linkLocal + "%25" + lab_->managerInterface(0) + "]:8080";
         }},
        {"a device that does not answer still gets its link", [] { return std::string("198.51.100.250"); },
         "V1/V2", [] { return std::string("http://198.51.100.250:8080"); }},
    };
    DrivenDialog dialog(caller::kLegacyDiscoveryCaller163);
    RunWithSteps(dialog, [&] {
        dialog.BeginDiscoveryUi();
        // One row for each case in the same order, so the row number below is also the index of
        // the case.
        for (const Case& c : cases) dialog.Add({c.name, c.address(), c.version, "", ""});
        dialog.EndDiscoveryUi();
        for (int row = 0; row < static_cast<int>(std::size(cases)); ++row) {
            SCOPED_TRACE(cases[row].name);
            dialog.list().SelectRow(row);
            // The device is asked off the dialog's thread: until it answers
            // (or its time-out passes), OK and the link wait.
            EXPECT_FALSE(dialog.IsControlEnabled(kOk));
            // A hidden link is seen by its width of 0. For the second and third row this also
            // shows that the link of the row before has been taken away.
            EXPECT_EQ(dialog.ControlGeometry(kLink).width(), 0);
            // Returns once the check is over, by an answer or by its time-out. The last case takes
            // the second way and still expects OK and the link.
            dialog.WaitForChecks();
            EXPECT_TRUE(dialog.IsControlEnabled(kOk));
            EXPECT_TRUE(dialog.IsControlEnabled(kLink));
            EXPECT_EQ(dialog.ControlText(kLink).toStdString(), cases[row].link());
            // The long IPv6 link is the demanding case: the control has to be at least as wide as
            // its text in its own font.
            const QRect link = dialog.ControlGeometry(kLink);
            EXPECT_GE(
                link.width(),
                QFontMetrics(dialog.Control(kLink)->font()).horizontalAdvance(dialog.ControlText(kLink)))
                << "the link is cut";
        }
    });
}

// Down from a silent row to one that answers before the silent one's check
// has ended: the newer selection's answer decides the link and OK, and the
// silent row's late answer changes nothing.
TEST_F(DialogLabTest, TheNewestSelectionsAnswerDecidesTheLinkAndOk) {
    DrivenDialog dialog(caller::kLegacyDiscoveryCaller163);
    RunWithSteps(dialog, [&] {
        dialog.BeginDiscoveryUi();
        dialog.Add({"Silent", "198.51.100.250", "V1/V2", "", ""});
        dialog.Add({"Answers", lab_->device(1).ipv4, "V1/V2", "", ""});
        // The rows and the lab's devices are in opposite order: row 1 is device 1 and row 2 is
        // device 0. Each row thus has its own link, and the one shown tells which selection won.
        dialog.Add({"Answers too", lab_->device(0).ipv4, "V1/V2", "", ""});
        dialog.EndDiscoveryUi();
        ui::ListView& list = dialog.list();
        list.setFocus();
        // Row 0 starts a check that runs until its time-out. The two Down keys then start those of
        // rows 1 and 2 while it is still open.
        list.SelectRow(0);
        QTest::keyClick(&list, Qt::Key_Down);
        QTest::keyClick(&list, Qt::Key_Down);
        ASSERT_EQ(list.SelectedRow(), 2);
        // Still disabled right after the last key: OK waits for the row that is selected now, not
        // for any earlier one.
        EXPECT_FALSE(dialog.IsControlEnabled(kOk));
        dialog.WaitForChecks();
        EXPECT_TRUE(dialog.IsControlEnabled(kOk));
        EXPECT_EQ(dialog.ControlText(kLink).toStdString(), "http://" + lab_->device(0).ipv4 + ":8080");
        // Going back to the silent row: its link shows once its time-out
        // has passed, and OK with it.
        list.SelectRow(0);
        // OK was enabled for row 2 a moment ago. A new selection has to take that back until its
        // own check is over.
        EXPECT_FALSE(dialog.IsControlEnabled(kOk));
        dialog.WaitForChecks();
        EXPECT_TRUE(dialog.IsControlEnabled(kOk));
        EXPECT_EQ(dialog.ControlText(kLink).toStdString(), "http://198.51.100.250:8080");
    });
}

TEST_F(DialogLabTest, AnSnmpV3RowWhoseIdFileDoesNotDecryptShowsTheErrorAndNoLink) {
    testing_support::WriteFile(dir_.File("broken.id"), "not an ID file");
    // Stored before the dialog is created, so that the dialog works with the broken file from the
    // start.
    StoreSnmpSettings(3, dir_.File("broken.id"));
    testing_support::MessageBoxRecorder boxes;
    DrivenDialog dialog(caller::kLegacyDiscoveryCaller163);
    RunWithSteps(dialog, [&] {
        dialog.BeginDiscoveryUi();
        // Device 0 is the one with an SNMPv3 user, so the error can only come from the ID file and
        // not from a device that lacks SNMPv3.
        DiscoveredDevice secure{"Secure", lab_->device(0).ipv4, "V3", "", ""};
        secure.answeredVersion = snmp::SnmpVersion::V3;
        dialog.Add(secure);
        dialog.EndDiscoveryUi();
        dialog.list().SelectRow(0);
        dialog.WaitForChecks();
        // Exactly one box: the failed read must not be reported a second time for the same
        // selection.
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].text,
                  "The user ID file could not be read. Please select a valid SNMPv3 user ID file.");
        // The type also carries other flags, such as the set of buttons, so the icon's bits are
        // masked out before comparing.
        EXPECT_EQ(boxes.shown()[0].type & platform::kMbIconMask, platform::kMbIconError);
        // Differs from a silent device, which gets OK and its link after the time-out. Here the
        // device could not even be asked.
        EXPECT_FALSE(dialog.IsControlEnabled(kOk));
        EXPECT_EQ(dialog.ControlGeometry(kLink).width(), 0);
    });
}

// A device with SNMPv1 switched off, as many current devices come, beside a
// device that answers SNMPv1 only.
class CommunityVersionDialogTest : public sample::LabDialogTest<CommunityVersionDialogTest> {
public:
    static lab::LabLayout Layout() {
        lab::LabLayout layout;
        // Device 0 answers v2c only and device 1 v1 only, and AnswersSent relies on this order.
        // Both have the same object id, so the version is the only difference set between them.
        for (const char* versions : {"v2c", "v1"}) {
            lab::DeviceSetup device;
            device.sysObjectId = snmp::EnterpriseOid(".2.3.30.1");
            device.communityVersions = versions;
            layout.devices.push_back(device);
        }
        return layout;
    }

protected:
    // The agent's snmpOutGetResponses, read in the version it answers; every
    // read counts its own answer only in the next read.
    static long AnswersSent(size_t device) {
        // Each try waits one second and is repeated at most twice. The output option prints the
        // bare value, so that it can be read as a number.
        const testing_support::ProcessResult result =
            lab_->RunInManager("snmpget", {device == 0 ? "-v2c" : "-v1", "-c", "meadow", "-t", "1", "-r", "2",
                                           "-Oqv", lab_->device(device).ipv4, "1.3.6.1.2.1.11.28.0"});
        // A failed command gives -1, which a counter cannot have, so the caller can tell it from a
        // real reading.
        return result.exitCode == 0 ? std::stol(result.out) : -1;
    }
};

// Both devices are found by a run; selecting a row from the keyboard shows
// its web page link, and the check of the selected device asks in the
// version the device answered, so that it is answered.
TEST_F(CommunityVersionDialogTest, EachRowIsListedAndItsSelectionCheckIsAnswered) {
    DrivenDialog dialog(caller::kLegacyDiscoveryCaller163);
    RunWithSteps(dialog, [&] {
        dialog.Click(kStartStop);
        ASSERT_TRUE(PumpUntil([&] { return !dialog.running(); }, std::chrono::seconds(40)))
            << "the run did not end";
        ui::ListView& list = dialog.list();
        // A run that asked in one version only would list just one of the two devices.
        ASSERT_EQ(list.RowCount(), 2);
        list.setFocus();
        // End selects the last row, Home the first.
        for (const auto& [key, row] : {std::pair{Qt::Key_End, 1}, std::pair{Qt::Key_Home, 0}}) {
            const std::string address = list.ItemText(row, 1).toStdString();
            SCOPED_TRACE(address);
            // Both rows show the same version text, so the text cannot tell the check which
            // version to use. That has to come from the version kept with the row.
            EXPECT_EQ(list.ItemText(row, 2), "V1/V2");
            // Which device comes first in the list is not fixed, so the device is found by its
            // address. The line below confirms the match, since any unknown address would fall to
            // device 1.
            const size_t device = address == lab_->device(0).ipv4 ? 0 : 1;
            ASSERT_EQ(address, lab_->device(device).ipv4);
            // Read before the key is pressed, because the selection starts the check at once.
            const long before = AnswersSent(device);
            ASSERT_GE(before, 0);
            QTest::keyClick(&list, key);
            ASSERT_EQ(list.SelectedRow(), row);
            dialog.WaitForChecks();
            EXPECT_TRUE(dialog.IsControlEnabled(kOk));
            EXPECT_EQ(dialog.ControlText(kLink).toStdString(), "http://" + address + ":8080");
            EXPECT_GT(dialog.ControlGeometry(kLink).width(), 0);
            // If the first read shows 10, its own answer makes 11 and the answer to the check
            // makes 12, which the second read shows. An unanswered check would give 11, and one
            // answered twice 13.
            EXPECT_EQ(AnswersSent(device), before + 2) << "the selection check was answered";
        }
    });
}

}  // namespace
