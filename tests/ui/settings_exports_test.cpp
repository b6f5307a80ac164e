// The six settings exports' inputs as the dialog they open sees them: the
// caller's permission for the combined SNMP version choice, where the
// dialog is placed, and what each answers when the user presses OK or
// Cancel.
#include "api/settings_exports.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QPoint>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "api/dialogs_module.h"
#include "discovery/Discovery.h"
#include "discovery/Spooler.h"
#include "modal_driver.h"
#include "platform/message_box.h"
#include "platform/registry.h"
#include "support/shared_state.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"
#include "ui/native_window.h"
#include "ui/snmp_settings_dialog.h"
#include "ui/snmp_settings_dialog_template.h"

namespace {

using namespace ui::snmp_ids;
using testing_support::ScopedEnv;

// Calls the settings exports with real configuration files, a registered printer and a parent
// window, and compares what their dialog showed and what they returned with a table. An export
// blocks while its dialog is up, so Run installs a driver first; the driver fills a Seen and
// clicks a button, which lets the export return. The fixture supplies the printer, parent and
// private folders. Shared call state is reset between table rows as well as after each test, so
// one call's settings do not reach the next.
constexpr int32_t kScanner = 163;
// Where the table expects the dialog for pd.bin when the export takes no parent window.
const QPoint kDefaultOrigin(150, 150);

// Only builds the path and does not check that the file exists; "pd" becomes the examples folder
// followed by "/pd.bin".
std::string Configuration(const char* name) {
    return std::string(DISCOVERY_EXAMPLES_DIR) + "/" + name + ".bin";
}

class SettingsExportsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The dialogs the test drives are this program's own.
        api::UseLinkedDialogs(&ui::Dialogs);
        platform::RegistryKey key;
        ASSERT_EQ(platform::RegistryKey::Create(platform::RegistryHive::LocalMachine,
                                                std::string(DISCOVERY_PRINTERS_KEY) + "\\Front Desk", key),
                  0u);
        ASSERT_NE(OpenPrinterA("Front Desk", &printer_, nullptr), 0);
        parentWindow_.setGeometry(420, 260, 300, 200);
        parentWindow_.show();
    }
    void TearDown() override {
        ClosePrinter(printer_);
        testing_support::ResetSharedCallState();
    }

    // What the dialog showed while `call` waited in it.
    struct Seen {
        bool opened = false;
        bool combinedOffered = false;
        QPoint position;
    };
    // Runs `call`; once its dialog is up, notes what it shows and ends it
    // with `button` (OK or Cancel).
    int32_t Run(const std::function<int32_t()>& call, int button, Seen& seen) {
        // The driver has to exist before call() starts, since call() does not return until the
        // dialog has ended. If no dialog opens, the callback does not run and seen keeps its
        // defaults, with opened false.
        const sample::WhenModal<ui::SnmpSettingsDialog> driver([&](ui::SnmpSettingsDialog* dialog) {
            seen.opened = true;
            // The state is read before the click, because the click ends the dialog.
            seen.combinedOffered = dialog->IsControlEnabled(kVersionBoth);
            seen.position = dialog->pos();
            // Any button value other than platform::kIdOk presses Cancel.
            qobject_cast<QAbstractButton*>(dialog->Control(button == platform::kIdOk ? kOk : kCancel))
                ->click();
        });
        return call();
    }

    // The handle refers to the fixture's own window, so it is good only while the fixture lives.
    void* Parent() { return ui::NativeHandle(&parentWindow_); }

    // dir_ must stay ahead of the ScopedEnv members, whose initialisers call dir_.File.
    // Destruction runs in reverse, so the environment variables are released before the folder is.
    testing_support::TempDir dir_;
    testing_support::ScopedRegistry registry_;
    ScopedEnv config_{"XDG_CONFIG_HOME", dir_.File("config")};
    ScopedEnv userProfile_{"USERPROFILE", dir_.File("profile")};
    ScopedEnv userName_{"USERNAME", "tester"};
    HANDLE printer_ = nullptr;
    QWidget parentWindow_;
};

TEST_F(SettingsExportsTest, EachExportOpensTheDialogWithItsCallersInputs) {
    // pd.bin allows every SNMP version and keeps a community of its own (the
    // enlarged layout, placed at the origin); fax.bin allows SNMPv1/v2 only.
    const std::string pd = Configuration("pd");
    const std::string fax = Configuration("fax");
    const std::string ini = dir_.File("driver.ini");
    const std::string folder = dir_.path();
    // The parent's window rectangle includes its frame.
    const QPoint parentOrigin = parentWindow_.frameGeometry().topLeft();
    // The calls capture the strings above by reference, so those strings must outlive the table.
    struct Case {
        const char* name;
        std::function<int32_t()> call;
        int button;
        bool combinedOffered;
        std::optional<QPoint> position;  // where the placement rule fixes it
        int32_t result;
    };
    // The Dlg, Ex and Ex1 rows expect 1 for OK and 0 for Cancel. The fax and PDEx1 rows expect
    // LD_ERROR_SUCCESS for either button, so there the result does not tell which was pressed.
    // With the same pd.bin the two fax exports withhold the combined choice while PDEx1 offers it.
    const std::vector<Case> cases = {
        {"Dlg allowing SNMPv3, OK", [] { return api::RunCallSNMPSettingsDlg(kScanner, 1); }, platform::kIdOk,
         true, std::nullopt, 1},
        {"Dlg not allowing SNMPv3, Cancel", [] { return api::RunCallSNMPSettingsDlg(kScanner, 0); },
         platform::kIdCancel, false, std::nullopt, 0},
        {"Ex, OK", [&] { return api::RunCallSNMPSettingsDlgEx(pd.c_str(), folder.c_str()); }, platform::kIdOk,
         true, kDefaultOrigin, 1},
        {"Ex, Cancel", [&] { return api::RunCallSNMPSettingsDlgEx(pd.c_str(), folder.c_str()); },
         platform::kIdCancel, true, kDefaultOrigin, 0},
        {"Ex of a SNMPv1/v2 configuration",
         [&] { return api::RunCallSNMPSettingsDlgEx(fax.c_str(), folder.c_str()); }, platform::kIdCancel,
         false, std::nullopt, 0},
        {"Ex1 with a parent, OK",
         [&] { return api::RunCallSNMPSettingsDlgEx1(pd.c_str(), Parent(), folder.c_str()); },
         platform::kIdOk, true, parentOrigin, 1},
        {"FaxEx, Cancel", [&] { return api::RunCallSNMPSettingsDlgFaxEx(pd.c_str(), printer_); },
         platform::kIdCancel, false, std::nullopt, LD_ERROR_SUCCESS},
        {"FaxEx1 never offers the combined choice",
         [&] { return api::RunCallSNMPSettingsDlgFaxEx1(pd.c_str(), printer_, Parent()); }, platform::kIdOk,
         false, parentOrigin, LD_ERROR_SUCCESS},
        {"PDEx1 offers it when the configuration allows",
         [&] { return api::RunCallSNMPSettingsDlgPDEx1(pd.c_str(), printer_, Parent(), ini.c_str()); },
         platform::kIdCancel, true, parentOrigin, LD_ERROR_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Seen seen;
        EXPECT_EQ(Run(c.call, c.button, seen), c.result);
        // Fatal, because the remaining fields of seen mean nothing without a dialog; it also ends
        // the whole test, leaving later rows unrun.
        ASSERT_TRUE(seen.opened);
        EXPECT_EQ(seen.combinedOffered, c.combinedOffered);
        if (c.position) {
            EXPECT_EQ(seen.position, *c.position);
        }
        testing_support::ResetSharedCallState();
    }
}

// Each row spoils one argument and keeps the others usable, so a refusal can be put down to that
// argument.
TEST_F(SettingsExportsTest, ArgumentsThatFailTheirCheckOpenNoDialog) {
    const std::string pd = Configuration("pd");
    const std::string folder = dir_.path();
    const std::vector<std::pair<const char*, std::function<int32_t()>>> calls = {
        {"Ex without a folder", [&] { return api::RunCallSNMPSettingsDlgEx(pd.c_str(), nullptr); }},
        {"Ex1 with a configuration that does not load",
         [&] {
             // The temporary path string lives until the full return expression ends, so its
             // c_str() stays valid throughout the call.
             return api::RunCallSNMPSettingsDlgEx1(dir_.File("absent.bin").c_str(), Parent(), folder.c_str());
         }},
        {"FaxEx without a printer", [&] { return api::RunCallSNMPSettingsDlgFaxEx(pd.c_str(), nullptr); }},
        {"PDEx1 without an INI path",
         [&] { return api::RunCallSNMPSettingsDlgPDEx1(pd.c_str(), printer_, Parent(), nullptr); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        Seen seen;
        // The driver is installed here too: a dialog that did open would be cancelled and reported
        // through seen instead of leaving the test waiting.
        const int32_t result = Run(call, platform::kIdCancel, seen);
        EXPECT_FALSE(seen.opened);
        EXPECT_NE(result, 1) << "a refused call does not report an OK";
    }
}

}  // namespace
