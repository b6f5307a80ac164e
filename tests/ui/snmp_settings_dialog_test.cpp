// The SNMP settings dialog's real widgets, driven by control id on the
// offscreen platform: what enables OK, the community layouts, the text
// filter, the stored choice read and written, ID-file generation and copy,
// and Cancel storing nothing.
#include "ui/snmp_settings_dialog.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "config/discovery_module.h"
#include "modal_driver.h"
#include "platform/environment.h"
#include "platform/ini_file.h"
#include "platform/registry.h"
#include "show_active.h"
#include "snmp/dev_snmp.h"
#include "snmp/protocol_codes.h"
#include "store/id_file_cipher.h"
#include "store/settings_locations.h"
#include "support/shared_state.h"
#include "support/temp_dir.h"
#include "support/test_caller.h"
#include "support/test_environment.h"
#include "ui/snmp_settings_dialog_template.h"

namespace {

using namespace ui::snmp_ids;
using testing_support::ScopedEnv;
using Layout = ui::SnmpSettingsDialog::Layout;

// Drives the settings dialog through its modal loop and checks control states, stored INI values
// and ID files. RunWithSteps queues a test's steps, then enters RunModal, so they run while the
// dialog is up; DrivenSettings gives them clicks, typing and choices by control id. The fixture
// points the profile and configuration folders at a temporary directory and sets the caller mode
// in the shared CallContext, which must happen before a dialog is built. Configure switches to a
// caller read from a sample file, and TearDown resets the shared state.
constexpr int32_t kScanner = caller::kLegacyDiscoveryCaller163;

class DrivenSettings : public ui::SnmpSettingsDialog {
public:
    using SnmpSettingsDialog::SnmpSettingsDialog;
    explicit DrivenSettings(int32_t callerMode, QWidget* parent = nullptr)
        : SnmpSettingsDialog(testing_support::CallerOf(callerMode), parent) {}
    using SnmpSettingsDialog::OnOK;

    void Click(int id) { qobject_cast<QAbstractButton*>(Control(id))->click(); }
    void Type(int id, const QString& text) { QTest::keyClicks(Control(id), text); }
    void Choose(int id, int index) { Combo(id)->setCurrentIndex(index); }
    bool Enabled(int id) const { return IsControlEnabled(id); }
    // The edit's text set as voice control sets it, through its
    // accessibility interface.
    QAccessibleInterface* Accessible(int id) { return QAccessible::queryAccessibleInterface(Control(id)); }
};

// The zero timer is queued before RunModal and fires once the modal loop runs. Capturing by
// reference works because RunModal keeps this frame alive. A failed ASSERT inside steps leaves
// only that lambda, so the dialog is still closed below.
int RunWithSteps(DrivenSettings& dialog, const std::function<void()>& steps) {
    QTimer::singleShot(0, &dialog, [&] {
        steps();
        // Ends a dialog that the steps left open, with the same 2 that Cancel gives. A test that
        // expects 2 after a refused OK relies on this; a result of 1 means OK itself ended the
        // dialog.
        if (dialog.isVisible()) dialog.EndDialog(2);
    });
    return dialog.RunModal();
}

class SettingsDialogTest : public ::testing::Test {
protected:
    void SetUp() override { testing_support::CallAs(kScanner); }
    void TearDown() override { testing_support::ResetSharedCallState(); }

    std::string IniPath() const { return dir_.File("profile") + "/.ambrel/Discovery.ini"; }
    std::optional<std::string> Stored(const char* key) const {
        return platform::IniReadValue(IniPath(), "SNMP", key);
    }
    void StoreInIni(int version, const std::string& idFile) {
        std::filesystem::create_directories(dir_.File("profile/.ambrel"));
        ASSERT_TRUE(platform::ReplaceIniSection(
            IniPath(), "SNMP", {{"SNMPVersion", std::to_string(version)}, {"IDFilePath", idFile}}));
    }
    // A configured caller from the sample configurations.
    static void Configure(const std::string& caller) {
        const std::string path = std::string(DISCOVERY_EXAMPLES_DIR) + "/" + caller + ".bin";
        ASSERT_EQ(LDDM::CDiscoveryModule::GetInstance()->LoadArchive(path.c_str()), 0) << path;
        testing_support::CallAs(caller::kConfiguredCaller);
    }
    static std::string ApplicationIdFile(int32_t callerMode) {
        return platform::FileSystemPath(
            store::CSNMPRegistry(testing_support::CallerOf(callerMode)).ApplicationIdFilePath());
    }

    // dir_ comes first because the ScopedEnv initialisers take their paths from it, and it is
    // destroyed last for the same reason.
    testing_support::TempDir dir_;
    testing_support::ScopedRegistry registry_;
    ScopedEnv config_{"XDG_CONFIG_HOME", dir_.File("config")};
    ScopedEnv userProfile_{"USERPROFILE", dir_.File("profile")};
    ScopedEnv userName_{"USERNAME", "tester"};
};

// Walks one dialog through its states in order, each step building on the last: SNMPv1, SNMPv3
// with an ID file, SNMPv3 with user and password, privacy on, privacy off, and back to the
// defaults.
TEST_F(SettingsDialogTest, OkNeedsWhatTheChosenVersionAndOptionNeed) {
    DrivenSettings dialog(kScanner);
    RunWithSteps(dialog, [&] {
        EXPECT_EQ(dialog.layout(), Layout::Template);
        EXPECT_EQ(dialog.windowTitle(), "SNMP Settings");
        EXPECT_TRUE(dialog.Enabled(kOk)) << "SNMPv1 needs nothing more";
        EXPECT_FALSE(dialog.Enabled(kUserName));
        EXPECT_FALSE(dialog.Enabled(kVersionBoth)) << "the combined choice needs the caller's permission";

        dialog.Click(kVersionV3);
        EXPECT_FALSE(dialog.Enabled(kOk)) << "no ID file chosen";
        EXPECT_TRUE(dialog.Enabled(kBrowse));
        EXPECT_FALSE(dialog.Enabled(kUserName));

        dialog.Click(kOptionUserPassword);
        EXPECT_FALSE(dialog.Enabled(kIdFile));
        EXPECT_TRUE(dialog.Enabled(kUserName));
        EXPECT_TRUE(dialog.Enabled(kUserNameLabel));
        dialog.Type(kUserName, "operator");
        dialog.Type(kAuthPassword, "auth-secret");
        // Without privacy OK needs only the user and the authentication
        // password; the privacy password is emptied and closed.
        EXPECT_TRUE(dialog.Enabled(kOk));
        EXPECT_FALSE(dialog.Enabled(kPrivPassword));
        // Index 0 means no privacy, as the later step back to 0 shows. Any steps added here must
        // leave the password typed, so that the return to 0 has something to empty.
        dialog.Choose(kPrivProtocol, 2);
        EXPECT_FALSE(dialog.Enabled(kOk)) << "privacy needs its password";
        dialog.Type(kPrivPassword, "priv-secret");
        EXPECT_TRUE(dialog.Enabled(kOk));
        dialog.Choose(kPrivProtocol, 0);
        EXPECT_EQ(dialog.ControlText(kPrivPassword), "");
        EXPECT_TRUE(dialog.Enabled(kOk));

        dialog.Click(kRestoreDefault);
        // CheckedRadio answers with the position within the id range, so 0 is kVersionV1V2 and 2
        // is kVersionBoth.
        EXPECT_EQ(dialog.CheckedRadio(kVersionV1V2, kVersionBoth), 0);
        EXPECT_EQ(dialog.CheckedRadio(kOptionIdFile, kOptionUserPassword), 0);
        EXPECT_EQ(dialog.ControlText(kUserName), "");
        EXPECT_EQ(dialog.ControlText(kAuthPassword), "");
    });
}

TEST_F(SettingsDialogTest, TheTextFilterRemovesEveryCharacterOutsideAscii) {
    DrivenSettings dialog(kScanner);
    RunWithSteps(dialog, [&] {
        dialog.Click(kVersionV3);
        dialog.Click(kOptionUserPassword);
        auto* user = qobject_cast<QLineEdit*>(dialog.Control(kUserName));
        QApplication::clipboard()->setText(
            QString::fromUtf8("ope\xc3\xa9rat\xe4\xb8\xad"
                              "or\xf0\x9f\x98\x80"));
        user->setFocus();
        QTest::keySequence(user, QKeySequence::Paste);
        EXPECT_EQ(user->text(), "operator");
    });
}

// Text that is not typed runs the same rules: the filter and what enables
// OK follow an edit set through its accessibility interface.
TEST_F(SettingsDialogTest, TextSetThroughTheAccessibilityInterfaceIsFilteredAndEnablesOk) {
    DrivenSettings dialog(kScanner);
    RunWithSteps(dialog, [&] {
        dialog.Click(kVersionV3);
        dialog.Click(kOptionUserPassword);
        ASSERT_FALSE(dialog.Enabled(kOk));
        QAccessibleInterface* user = dialog.Accessible(kUserName);
        ASSERT_NE(user, nullptr);
        user->setText(QAccessible::Value, QString::fromUtf8("op\xc3\xa9rator\xe4\xb8\xad"));
        EXPECT_EQ(dialog.ControlText(kUserName), "oprator");
        QAccessibleInterface* auth = dialog.Accessible(kAuthPassword);
        ASSERT_NE(auth, nullptr);
        ASSERT_NE(auth->editableTextInterface(), nullptr);
        auth->editableTextInterface()->insertText(0, QString::fromUtf8("auth-\xc3\xa9secret"));
        EXPECT_EQ(dialog.ControlText(kAuthPassword), "auth-secret");
        EXPECT_TRUE(dialog.Enabled(kOk)) << "user and authentication password given";
        auth->editableTextInterface()->deleteText(0, 11);
        EXPECT_FALSE(dialog.Enabled(kOk)) << "the password deleted";
    });
}

TEST_F(SettingsDialogTest, TheStoredChoiceOpensTheDialogUnlessTheCallerForbidsIt) {
    struct Case {
        const char* name;
        int stored;
        bool v3Allowed;
        int version;  // radio index
    };
    // A stored 13 stands for both versions: with permission it selects radio 2, without it radio
    // 0. A stored 3 still selects radio 1 when permission is off, so the flag governs only the
    // combined choice.
    const Case cases[] = {
        {"SNMPv3", 3, false, 1},
        {"both, allowed", 13, true, 2},
        {"both, not allowed: SNMPv1", 13, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written before the dialog is built, so that the stored choice is there to be read when
        // it opens.
        StoreInIni(c.stored, "");
        DrivenSettings dialog(kScanner);
        dialog.SetV3Allowed(c.v3Allowed);
        RunWithSteps(dialog, [&] { EXPECT_EQ(dialog.CheckedRadio(kVersionV1V2, kVersionBoth), c.version); });
    }
}

TEST_F(SettingsDialogTest, WithoutTheCipherOnlySnmpV1IsOfferedAndNothingStoredIsRead) {
    Configure("wia");
    // A cipher module name that names nothing.
    LDDM::CDiscoveryModule::GetInstance()->GetGenericResIDs().SetAt("BLOWFISH", 9999);
    // Both values differ from what an untouched dialog shows, so reading either would be visible
    // as radio 1 or as text in kIdFile.
    StoreInIni(3, "/ids/user.id");
    DrivenSettings dialog(caller::kConfiguredCaller);
    // Permission is granted so that the disabled combined choice can only be due to the cipher.
    dialog.SetV3Allowed(true);
    RunWithSteps(dialog, [&] {
        EXPECT_FALSE(dialog.Enabled(kVersionV3));
        EXPECT_FALSE(dialog.Enabled(kVersionBoth));
        EXPECT_EQ(dialog.CheckedRadio(kVersionV1V2, kVersionBoth), 0);
        EXPECT_EQ(dialog.ControlText(kIdFile), "");
        EXPECT_TRUE(dialog.Enabled(kOk));
    });
}

TEST_F(SettingsDialogTest, TheCommunityLayoutsAndWhatTheCommunityDecides) {
    Configure("pd");
    DrivenSettings dialog(caller::kConfiguredCaller);
    dialog.SetV3Allowed(true);
    dialog.SetOrigin(QPoint(40, 30));
    RunWithSteps(dialog, [&] {
        ASSERT_EQ(dialog.layout(), Layout::Enlarged);
        EXPECT_TRUE(dialog.IsControlVisible(kCommunity));
        EXPECT_TRUE(dialog.IsControlVisible(kUserName));
        EXPECT_EQ(dialog.pos(), QPoint(40, 30));
        // Every control lies inside the dialog: nothing is cut.
        for (const int id : {kCommunity, kPrivPassword, kOk, kCancel, kRestoreDefault})
            EXPECT_TRUE(dialog.rect().contains(dialog.ControlGeometry(id))) << id;
        EXPECT_EQ(dialog.ControlText(kCommunity), "meadow") << "the user's community, else the default";

        dialog.Click(kVersionBoth);
        dialog.Click(kOptionUserPassword);
        dialog.Type(kUserName, "operator");
        dialog.Type(kAuthPassword, "auth-secret");
        EXPECT_TRUE(dialog.Enabled(kOk));
        auto* community = qobject_cast<QLineEdit*>(dialog.Control(kCommunity));
        community->selectAll();
        QTest::keyClick(community, Qt::Key_Delete);
        EXPECT_FALSE(dialog.Enabled(kOk)) << "both versions with an empty community";
        dialog.Click(kVersionV3);
        EXPECT_TRUE(dialog.Enabled(kOk)) << "SNMPv3 alone needs no community";
        EXPECT_FALSE(dialog.Enabled(kCommunity));

        dialog.Click(kVersionV1V2);
        EXPECT_FALSE(dialog.Enabled(kOk)) << "SNMPv1 with an empty community";
        dialog.Click(kRestoreDefault);
        EXPECT_EQ(dialog.ControlText(kCommunity), QString::fromStdString(snmp::DefaultReadCommunity()));
        EXPECT_TRUE(dialog.Enabled(kOk)) << "the default community put back";
    });

    // Without every version offered, the compact layout shows the community alone.
    LDDM::CDiscoveryModule::GetInstance()->GetChecks().SetAt("SNMP", "v1:v2");
    DrivenSettings compact(caller::kConfiguredCaller);
    RunWithSteps(compact, [&] {
        ASSERT_EQ(compact.layout(), Layout::Compact);
        EXPECT_TRUE(compact.IsControlVisible(kCommunity));
        for (const int id : {kVersionGroup, kVersionV1V2, kV3Group, kUserName, kBrowse})
            EXPECT_FALSE(compact.IsControlVisible(id)) << id;
        EXPECT_TRUE(compact.rect().contains(compact.ControlGeometry(kOk)));
    });
}

TEST_F(SettingsDialogTest, ACommunityStartingWithASpaceIsRefusedAndTheDialogStays) {
    Configure("pd");
    // Created before the steps run so that the refusal's message is recorded here and can be read
    // back as text and caption.
    testing_support::MessageBoxRecorder boxes;
    DrivenSettings dialog(caller::kConfiguredCaller);
    const int result = RunWithSteps(dialog, [&] {
        auto* community = qobject_cast<QLineEdit*>(dialog.Control(kCommunity));
        community->setFocus();
        // Selecting the old community lets the typed text replace it, which puts the space at the
        // very front.
        community->selectAll();
        QTest::keyClicks(community, " public");
        dialog.Click(kOk);
        EXPECT_TRUE(dialog.isVisible());
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].text, "The community name must not begin with a space.");
        EXPECT_EQ(boxes.shown()[0].caption, "Invalid Community Name");
    });
    // The 2 comes from RunWithSteps closing the dialog, which shows that the click on OK did not
    // end it.
    EXPECT_EQ(result, 2);
}

TEST_F(SettingsDialogTest, OkStoresTheVersionAndGeneratesTheApplicationsIdFile) {
    DrivenSettings dialog(kScanner);
    const int result = RunWithSteps(dialog, [&] {
        dialog.Click(kVersionV3);
        dialog.Click(kOptionUserPassword);
        dialog.Type(kUserName, "operator");
        dialog.Choose(kAuthProtocol, 1);
        dialog.Type(kAuthPassword, "auth-secret");
        dialog.Choose(kPrivProtocol, 2);
        dialog.Type(kPrivPassword, "priv-secret");
        dialog.Click(kOk);
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Stored("SNMPVersion"), std::optional<std::string>("3"));
    const std::string idFile = ApplicationIdFile(kScanner);
    EXPECT_EQ(platform::FileSystemPath(Stored("IDFilePath").value_or("")), idFile);
    const std::optional<store::IdFileItems> items =
        store::DecryptIdFile(testing_support::CurrentCaller(), idFile);
    ASSERT_TRUE(items) << "the generated file decrypts";
    EXPECT_EQ(items->user, "operator");
    EXPECT_EQ(items->authPassword, "auth-secret");
    EXPECT_EQ(items->privPassword, "priv-secret");
    EXPECT_EQ(items->authProtocol, 2);
    EXPECT_EQ(items->privProtocol, 4);
    EXPECT_EQ(dialog.ControlText(kAuthPassword), "") << "no password stays in the dialog";
}

// The lists keep their first items where they were and offer the SHA-2
// family and AES-192/256 after them; the chosen pairing reaches the ID file.
TEST_F(SettingsDialogTest, TheNewProtocolsFollowTheFirstItemsAndReachTheIdFile) {
    DrivenSettings dialog(kScanner);
    const int result = RunWithSteps(dialog, [&] {
        QStringList auth, priv;
        for (int i = 0; i < dialog.Combo(kAuthProtocol)->count(); ++i)
            auth << dialog.Combo(kAuthProtocol)->itemText(i);
        for (int i = 0; i < dialog.Combo(kPrivProtocol)->count(); ++i)
            priv << dialog.Combo(kPrivProtocol)->itemText(i);
        EXPECT_EQ(auth, QStringList({"HMAC-MD5", "HMAC-SHA", "HMAC-SHA-224", "HMAC-SHA-256", "HMAC-SHA-384",
                                     "HMAC-SHA-512"}));
        EXPECT_EQ(priv, QStringList({"None", "CBC-DES", "CFB-AES-128", "CFB-AES-192", "CFB-AES-256"}));
        dialog.Click(kVersionV3);
        dialog.Click(kOptionUserPassword);
        dialog.Type(kUserName, "operator");
        dialog.Choose(kAuthProtocol, 5);
        dialog.Type(kAuthPassword, "auth-secret");
        dialog.Choose(kPrivProtocol, 4);
        dialog.Type(kPrivPassword, "priv-secret");
        dialog.Click(kOk);
    });
    EXPECT_EQ(result, 1);
    const std::optional<store::IdFileItems> items =
        store::DecryptIdFile(testing_support::CurrentCaller(), ApplicationIdFile(kScanner));
    ASSERT_TRUE(items);
    EXPECT_EQ(items->authProtocol, snmp::kAuthHmacSha512);
    EXPECT_EQ(items->privProtocol, snmp::kPrivCfbAes256);
}

// A password that the chosen protocols use needs 8 characters: OK (here
// Enter, the default button) says so, puts the focus on it, stores nothing
// and keeps the dialog open.
TEST_F(SettingsDialogTest, PasswordsUnderEightCharactersAreRefusedWithTheFocusOnTheField) {
    const std::string kAuthRule = "The authentication password must be at least 8 characters long.";
    const std::string kPrivRule = "The privacy password must be at least 8 characters long.";
    const struct {
        const char* name;
        int privIndex;
        const char *authPassword, *privPassword;
        std::string message;  // empty: taken
        int focus;
    } cases[] = {
        {"short authentication password", 0, "secret7", "", kAuthRule, kAuthPassword},
        {"short authentication password before a short privacy one", 2, "secret7", "secret7", kAuthRule,
         kAuthPassword},
        {"short privacy password", 4, "auth-secret", "secret7", kPrivRule, kPrivPassword},
        {"eight characters each", 3, "12345678", "abcdefgh", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir_.File("profile"));
        testing_support::MessageBoxRecorder boxes;
        DrivenSettings dialog(kScanner);
        bool stayed = false;
        QWidget* focused = nullptr;
        const int result = RunWithSteps(dialog, [&] {
            sample::ShowActive(dialog);
            dialog.Click(kVersionV3);
            dialog.Click(kOptionUserPassword);
            dialog.Type(kUserName, "operator");
            dialog.Choose(kPrivProtocol, c.privIndex);
            dialog.Type(kAuthPassword, c.authPassword);
            if (*c.privPassword) dialog.Type(kPrivPassword, c.privPassword);
            dialog.FocusControl(kUserName);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            stayed = dialog.isVisible();
            focused = QApplication::focusWidget();
        });
        if (c.message.empty()) {
            EXPECT_EQ(result, 1);
            EXPECT_TRUE(boxes.shown().empty());
            EXPECT_TRUE(Stored("SNMPVersion").has_value());
            continue;
        }
        EXPECT_TRUE(stayed);
        EXPECT_EQ(result, 2);
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].text, c.message);
        EXPECT_EQ(boxes.shown()[0].caption, "Error");
        EXPECT_EQ(boxes.shown()[0].type, platform::kMbOk | platform::kMbIconError);
        EXPECT_EQ(focused, dialog.Control(c.focus));
        EXPECT_FALSE(Stored("SNMPVersion").has_value()) << "nothing is stored";
        EXPECT_FALSE(std::filesystem::exists(ApplicationIdFile(kScanner)));
    }
}

TEST_F(SettingsDialogTest, AFailedGenerationKeepsTheDialogOpenWithTheVersionStored) {
    // A file where the application's ID-file folder would go.
    const std::string folder = std::filesystem::path(ApplicationIdFile(kScanner)).parent_path();
    // Creates only the levels above the ID-file folder. Creating the folder itself would make the
    // next line fail to put a file in its place.
    std::filesystem::create_directories(std::filesystem::path(folder).parent_path());
    testing_support::WriteFile(folder, "not a folder");
    testing_support::MessageBoxRecorder boxes;
    DrivenSettings dialog(kScanner);
    const int result = RunWithSteps(dialog, [&] {
        dialog.Click(kVersionV3);
        dialog.Click(kOptionUserPassword);
        dialog.Type(kUserName, "operator");
        dialog.Type(kAuthPassword, "auth-secret");
        dialog.Click(kOk);
        EXPECT_TRUE(dialog.isVisible());
    });
    EXPECT_EQ(result, 2);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "Unable to Generate IDFIle");
    // The version is written even though the ID file could not be, so a failed OK leaves a partial
    // change behind on disk.
    EXPECT_EQ(Stored("SNMPVersion"), std::optional<std::string>("3")) << "the version choice stays stored";
}

// A settings file that cannot be written (here a folder in its place): OK
// says so and keeps the dialog open, so that the opener is not told "stored".
TEST_F(SettingsDialogTest, SettingsThatCannotBeStoredKeepTheDialogOpenWithAMessage) {
    const struct {
        const char* name;
        bool v3;
    } cases[] = {{"SNMPv1", false}, {"SNMPv3 with a user and password", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir_.File("profile"));
        std::filesystem::create_directories(IniPath());
        testing_support::MessageBoxRecorder boxes;
        DrivenSettings dialog(kScanner);
        bool stayed = false;
        const int result = RunWithSteps(dialog, [&] {
            if (c.v3) {
                dialog.Click(kVersionV3);
                dialog.Click(kOptionUserPassword);
                dialog.Type(kUserName, "operator");
                dialog.Type(kAuthPassword, "auth-secret");
            }
            dialog.Click(kOk);
            stayed = dialog.isVisible();
        });
        EXPECT_TRUE(stayed);
        EXPECT_EQ(result, 2);
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(
            boxes.shown()[0].text,
            "The SNMP settings could not be saved. Check that your profile folder can be written and has "
            "free space, then click OK again.");
        EXPECT_EQ(boxes.shown()[0].caption, "Error");
        EXPECT_EQ(boxes.shown()[0].type, platform::kMbOk | platform::kMbIconError);
    }
}

TEST_F(SettingsDialogTest, AChosenIdFileIsCopiedAndOneThatDoesNotDecryptIsRefused) {
    store::IdFileItems items;
    items.user = "chosen-user";
    items.authPassword = "auth-secret";
    items.authProtocol = 1;
    items.privProtocol = 1;
    const std::string good = dir_.File("chosen.id");
    ASSERT_TRUE(store::EncryptIdFile(testing_support::CurrentCaller(), good, items));
    const std::string broken = dir_.File("broken.id");
    testing_support::WriteFile(broken, "not an ID file");

    // Answers the file dialog with `path`, typed as the user does.
    const auto chooseFile = [&](DrivenSettings& dialog, const std::string& path) {
        const sample::WhenModal<QFileDialog> driver([&](QFileDialog* files) {
            ASSERT_TRUE(QTest::qWaitForWindowActive(files));
            auto* name = files->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(name, nullptr);
            name->setFocus();
            QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(name, QString::fromStdString(path));
            QTest::keyClick(name, Qt::Key_Return);
        });
        dialog.Click(kBrowse);
    };
    testing_support::MessageBoxRecorder boxes;
    DrivenSettings dialog(kScanner);
    const int result = RunWithSteps(dialog, [&] {
        dialog.Click(kVersionV3);
        chooseFile(dialog, broken);
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].text,
                  "The user ID file could not be read. Please select a valid SNMPv3 user ID file.");
        EXPECT_EQ(dialog.ControlText(kIdFile), "");
        EXPECT_FALSE(dialog.Enabled(kOk));
        chooseFile(dialog, good);
        EXPECT_EQ(dialog.ControlText(kIdFile).toStdString(), good);
        EXPECT_TRUE(dialog.Enabled(kOk));
        dialog.Click(kOk);
    });
    EXPECT_EQ(result, 1);
    const std::optional<store::IdFileItems> copied =
        store::DecryptIdFile(testing_support::CurrentCaller(), ApplicationIdFile(kScanner));
    ASSERT_TRUE(copied) << "the chosen file is the application's now";
    EXPECT_EQ(copied->user, "chosen-user");
}

// The store keeps paths with '\\' separators; the read-only ID-file edit
// shows the file system's form, and OK still copies the stored file.
TEST_F(SettingsDialogTest, TheStoredIdFileShowsInTheFileSystemsForm) {
    store::IdFileItems items;
    items.user = "stored-user";
    items.authPassword = "auth-secret";
    items.authProtocol = 1;
    items.privProtocol = 1;
    const std::string chosen = dir_.File("ids/chosen.id");
    std::filesystem::create_directories(dir_.File("ids"));
    ASSERT_TRUE(store::EncryptIdFile(testing_support::CurrentCaller(), chosen, items));
    std::string stored = chosen;
    std::replace(stored.begin(), stored.end(), '/', '\\');
    std::filesystem::create_directories(dir_.File("profile/.ambrel"));
    ASSERT_TRUE(platform::ReplaceIniSection(
        IniPath(), "SNMP",
        {{"SNMPVersion", "3"}, {"IDFilePath", stored}, {"LastSelectedIDFilePath", stored}}));
    DrivenSettings dialog(kScanner);
    const int result = RunWithSteps(dialog, [&] {
        EXPECT_EQ(dialog.ControlText(kIdFile).toStdString(), chosen);
        dialog.Click(kOk);
    });
    EXPECT_EQ(result, 1);
    const std::optional<store::IdFileItems> copied =
        store::DecryptIdFile(testing_support::CurrentCaller(), ApplicationIdFile(kScanner));
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->user, "stored-user");
}

TEST_F(SettingsDialogTest, CancelStoresNothing) {
    // Stores version 1 beforehand, so that an unwanted write of the SNMPv3 choice would show up as
    // 3.
    StoreInIni(1, "");
    DrivenSettings dialog(kScanner);
    const int result = RunWithSteps(dialog, [&] {
        // Fills in everything OK would need, so the entries would be ready to store and only
        // Cancel keeps them from being written.
        dialog.Click(kVersionV3);
        dialog.Click(kOptionUserPassword);
        dialog.Type(kUserName, "operator");
        dialog.Type(kAuthPassword, "auth-secret");
        dialog.Click(kCancel);
    });
    EXPECT_EQ(result, 2);
    EXPECT_EQ(Stored("SNMPVersion"), std::optional<std::string>("1"));
    EXPECT_FALSE(std::filesystem::exists(ApplicationIdFile(kScanner)));
}

}  // namespace
