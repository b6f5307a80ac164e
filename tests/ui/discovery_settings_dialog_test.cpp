// The discovery settings dialog's real widgets, driven by control id on the
// offscreen platform: the family list by caller and its two states, the
// enable rules, the local subnet, OK's checks with their messages and
// focus, Cancel; and the discovery dialog taking the choice back.
#include "ui/discovery_settings_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "config/discovery_module.h"
#include "discovery/discovery_settings.h"
#include "discovery/local_subnets.h"
#include "discovery_dialog_fixture.h"
#include "lab/lab.h"
#include "modal_driver.h"
#include "platform/environment.h"
#include "platform/message_box.h"
#include "snmp/enterprise.h"
#include "snmp/protocol_codes.h"
#include "store/community.h"
#include "store/id_file_check.h"
#include "store/id_file_cipher.h"
#include "store/settings_locations.h"
#include "store/snmp_settings_values.h"
#include "support/test_caller.h"
#include "ui/check_list_box.h"
#include "ui/discovery_dialog_template.h"
#include "ui/discovery_settings_dialog_template.h"
#include "ui/snmp_settings_dialog.h"
#include "ui/snmp_settings_dialog_template.h"

namespace {

using namespace ui::settings_ids;
using sample::DialogTest;
using sample::kSurveyor;
using sample::RunWithSteps;
using testing_support::MessageBoxRecorder;
using testing_support::ScopedEnv;

// Drives the discovery settings dialog, and the discovery dialog that opens it, through their
// widgets and checks what each leaves behind. A test builds a settings value, constructs a dialog
// from it and hands RunWithSteps a lambda that acts while the dialog is open; the result code and
// settings() are read once the run is over. Caller mode and loaded product module live in
// process-wide singletons, so a test sets them before it constructs its dialog. The later tests
// open the settings dialog from the discovery dialog instead, with a driver installed before the
// click that opens it.
constexpr int32_t k141 = caller::kLegacyDiscoveryCaller141;
constexpr int32_t k163 = caller::kLegacyDiscoveryCaller163;

// A computer with TCP/IP, IPv4 and IPv6 on 192.168.3.7/23, searching its
// local subnet with IPv4 for the families of caller 163.
discovery::DiscoverySettings Computer() {
    discovery::DiscoverySettings settings;
    settings.m_bTcpIpInstalled = settings.m_bIPv4Installed = settings.m_bIPv6Installed = 1;
    settings.m_bDoIpDiscovery = settings.m_bIPv4 = 1;
    settings.m_bUseSubnet = 1;
    settings.m_subnetMask = "255.255.254.0";
    settings.m_localAddress = "192.168.3.7";
    settings.m_ipv4RangeFrom = "192.168.2.0";
    settings.m_ipv4RangeTo = "192.168.3.255";
    discovery::ApplyModeFamilyDefaults(settings, testing_support::CallerOf(k163));
    return settings;
}

class DrivenSettings : public ui::DiscoverySettingsDialog {
public:
    using DiscoverySettingsDialog::DiscoverySettingsDialog;
    DrivenSettings(const discovery::DiscoverySettings& settings, int32_t callerMode,
                   QWidget* parent = nullptr)
        : DiscoverySettingsDialog(settings, testing_support::CallerOf(callerMode), parent) {}
    using DiscoverySettingsDialog::OnOK;
    void Click(int id) { qobject_cast<QAbstractButton*>(Control(id))->click(); }
    ui::CheckListBox& list() { return *static_cast<ui::CheckListBox*>(CheckList(kFamilyList)); }
    QLineEdit* Edit(int id) { return qobject_cast<QLineEdit*>(Control(id)); }
    void Type(int id, const QString& text) {
        Edit(id)->clear();
        QTest::keyClicks(Edit(id), text);
    }
    // The control's toggle worked as switch access and voice control do,
    // through its accessibility interface rather than a click.
    void ToggleAccessibly(int id) {
        QAccessibleInterface* control = QAccessible::queryAccessibleInterface(Control(id));
        ASSERT_NE(control, nullptr);
        ASSERT_NE(control->actionInterface(), nullptr);
        control->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    }
    // A key as the user presses it on the control with the focus.
    void Press(Qt::Key key) { QTest::keyClick(focusWidget() ? focusWidget() : this, key); }
};

class DiscoverySettingsTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        testing_support::CallAs(k163);
    }
    static void Configure(const char* name) {
        const std::string path = std::string(DISCOVERY_EXAMPLES_DIR) + "/" + name + ".bin";
        ASSERT_EQ(LDDM::CDiscoveryModule::GetInstance()->LoadArchive(path.c_str()), 0);
        testing_support::CallAs(caller::kConfiguredCaller);
    }
    static std::vector<bool> Checks(DrivenSettings& dialog) {
        std::vector<bool> checks;
        for (int row = 0; row < dialog.list().count(); ++row)
            checks.push_back(dialog.list().IsItemChecked(row));
        return checks;
    }
};

TEST_F(DiscoverySettingsTest, TheFamilyListOfEachCallerAndTheFamiliesItChooses) {
    struct Case {
        const char* name;
        int32_t callerMode;
        std::vector<int> uncheck;  // rows the user unchecks
        bool refused;
        std::vector<QString> rows;
        std::vector<size_t> flagsAfter;
    };
    const std::vector<Case> cases = {
        {"141 with both rows unchecked",
         k141,
         {0, 1},
         true,
         {"Ambrel Rowan Series", "Ambrel Hazel Series"},
         {}},
        {"141 with one checked", k141, {0}, false, {"Ambrel Rowan Series", "Ambrel Hazel Series"}, {12}},
        {"163",
         k163,
         {1},
         false,
         {"Ambrel Aspen Series", "Ambrel Willow Series", "Ambrel Rowan Series", "Ambrel Hazel Series"},
         {11, 12, 14}},
        // Its defaults set family flag 0 and Larch, so a family is chosen.
        {"another legacy caller", 7, {}, false, {}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MessageBoxRecorder boxes;
        discovery::DiscoverySettings settings = Computer();
        discovery::ApplyModeFamilyDefaults(settings, testing_support::CallerOf(c.callerMode));
        DrivenSettings dialog(settings, c.callerMode);
        const int result = RunWithSteps(dialog, [&] {
            std::vector<QString> rows;
            for (int row = 0; row < dialog.list().count(); ++row)
                rows.push_back(dialog.list().item(row)->text());
            EXPECT_EQ(rows, c.rows);
            for (const int row : c.uncheck) dialog.list().SetItemChecked(row, false);
            dialog.OnOK();
            if (c.refused) {
                ASSERT_EQ(boxes.shown().size(), 1u);
                EXPECT_EQ(boxes.shown()[0].text, "Please select at least one device type to search for.");
                EXPECT_EQ(boxes.shown()[0].caption, "Error");
                EXPECT_TRUE(dialog.listExpanded()) << "the list shows what is missing";
                EXPECT_EQ(dialog.focusWidget(), dialog.Control(kOk));
            }
        });
        EXPECT_EQ(result, c.refused ? platform::kIdCancel : platform::kIdOk);
        if (c.refused) continue;
        EXPECT_TRUE(boxes.shown().empty());
        std::vector<size_t> flags;
        for (size_t flag = 0; flag < discovery::kFamilyFlagCount; ++flag)
            if (dialog.settings().m_familyFlags[flag]) flags.push_back(flag);
        EXPECT_EQ(flags, c.flagsAfter);
    }
}

// For the configured caller the choice is kept in the products of the shared module, as
// m_bChecked, and so outlives each dialog. The two blocks show when OK writes it: not when no row
// is checked, but already before the TCP/IP check that can still refuse.
TEST_F(DiscoverySettingsTest, AConfiguredCallersFamiliesAreItsProducts) {
    Configure("wia");
    std::vector<LDDM::COID*> families;
    LDDM::CDiscoveryModule::GetInstance()->GetProducts()->GetAll(families);
    // Reads through the module's own objects at each call, so it shows what is stored now and not
    // what was stored when the list was fetched.
    const auto checked = [&] {
        std::vector<bool> marks;
        for (const LDDM::COID* family : families) marks.push_back(family->m_bChecked);
        return marks;
    };
    const std::vector<bool> before = checked();
    // The later expectations build on this start: two rows to uncheck in the first block, and a
    // third to check in the second.
    ASSERT_EQ(before, (std::vector<bool>{true, true, false}));

    {
        // No row checked: string 111, and the families keep their checks.
        MessageBoxRecorder boxes;
        DrivenSettings dialog(Computer(), caller::kConfiguredCaller);
        RunWithSteps(dialog, [&] {
            EXPECT_EQ(Checks(dialog), before);
            dialog.list().SetItemChecked(0, false);
            dialog.list().SetItemChecked(1, false);
            dialog.OnOK();
            ASSERT_EQ(boxes.shown().size(), 1u);
            EXPECT_EQ(boxes.shown()[0].text, "Please select at least one device type to search for.");
        });
        EXPECT_EQ(checked(), before);
    }
    {
        // A row checked, TCP/IP without IPv4 and IPv6: string 136; Cancel
        // then keeps the family check that OK already stored.
        MessageBoxRecorder boxes;
        // Starts from the same marks as the first dialog, because the refused OK there stored
        // nothing.
        DrivenSettings dialog(Computer(), caller::kConfiguredCaller);
        RunWithSteps(dialog, [&] {
            dialog.list().SetItemChecked(2, true);
            // Computer() asks for IPv4 and does not ask for IPv6, so this one click leaves TCP/IP
            // search with neither.
            dialog.Click(kIpv4);
            EXPECT_FALSE(dialog.IsChecked(kIpv4));
            dialog.OnOK();
            ASSERT_EQ(boxes.shown().size(), 1u);
            EXPECT_EQ(boxes.shown()[0].text,
                      "TCP/IP search needs IPv4, IPv6 or both. Please select at least one of them.");
            // The family list is not what is missing this time, so unlike the refusal above this
            // one leaves it collapsed.
            EXPECT_FALSE(dialog.listExpanded());
            dialog.Click(kCancel);
        });
        EXPECT_EQ(checked(), (std::vector<bool>{true, true, true}));
    }
}

// Each case asks for both IPX and IPv6 and expects the dialog to drop what the computer, the
// system version or the caller rules out. A search that is ruled out is both disabled and
// unchecked.
TEST_F(DiscoverySettingsTest, WhatTheComputerAndTheCallerAllow) {
    ScopedEnv os("DISCOVERY_OS_MAJOR", "10");
    struct Case {
        const char* name;
        int32_t callerMode;
        bool ipxInstalled;
        bool ipv6Installed;
        const char* osMajor;
        bool ipx, ipv6;
    };
    const std::vector<Case> cases = {
        {"a legacy caller never searches IPX", k163, true, true, "10", false, true},
        {"a configured caller may", caller::kConfiguredCaller, true, true, "10", true, true},
        {"IPv6 on an old system is not offered", k163, false, true, "5", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reset has to come before Configure, which writes the shared module and the caller
        // mode; the other way round it could undo the configuration just loaded.
        testing_support::ResetSharedCallState();
        if (c.callerMode == caller::kConfiguredCaller) Configure("wia");
        ScopedEnv major("DISCOVERY_OS_MAJOR", c.osMajor);
        discovery::DiscoverySettings settings = Computer();
        settings.m_bIpxInstalled = c.ipxInstalled;
        // Asked for in every case, so an unchecked box afterwards is the dialog's decision and not
        // the starting value.
        settings.m_bDoIpxDiscovery = 1;
        settings.m_bIPv6Installed = c.ipv6Installed;
        settings.m_bIPv6 = 1;
        settings.m_strIPv6RangeFrom = "2001:db8::1";
        DrivenSettings dialog(settings, c.callerMode);
        RunWithSteps(dialog, [&] {
            EXPECT_EQ(dialog.IsControlEnabled(kIpxSearch), c.ipx);
            EXPECT_EQ(dialog.IsChecked(kIpxSearch), c.ipx);
            EXPECT_EQ(dialog.IsControlEnabled(kIpv6), c.ipv6);
            EXPECT_EQ(dialog.IsChecked(kIpv6), c.ipv6);
        });
        // No step presses OK, so settings() must already hold the corrected choice without it.
        EXPECT_EQ(dialog.settings().m_bDoIpxDiscovery != 0, c.ipx);
        EXPECT_EQ(dialog.settings().m_bIPv6 != 0, c.ipv6);
        if (!c.ipv6) {
            // The bound was set to 2001:db8::1 above. In the third case IPv6 is installed and
            // asked for, yet system version 5 is enough to clear the text.
            EXPECT_EQ(dialog.settings().m_strIPv6RangeFrom, "") << "IPv6 texts go when IPv6 is not usable";
        }
    }
}

TEST_F(DiscoverySettingsTest, TheLocalSubnetShowsItsRangeAndEmptiesTheIpv6Bounds) {
    ScopedEnv os("DISCOVERY_OS_MAJOR", "10");
    struct Case {
        const char* mask;
        QString from, to;
    };
    for (const Case& c : {Case{"255.255.254.0", "192.168.2.0", "192.168.3.255"},
                          Case{"0.0.0.0", "0.0.0.0", "255.255.255.255"}}) {
        SCOPED_TRACE(c.mask);
        discovery::DiscoverySettings settings = Computer();
        settings.m_subnetMask = c.mask;
        // Begins in range mode with bounds that differ from the subnet's, so the click has
        // something to replace in all four fields.
        settings.m_bUseSubnet = 0;
        settings.m_bIPv6 = 1;
        settings.m_ipv4RangeFrom = "10.0.0.1";
        settings.m_ipv4RangeTo = "10.0.0.9";
        settings.m_strIPv6RangeFrom = "2001:db8::1";
        settings.m_strIPv6RangeTo = "2001:db8::9";
        DrivenSettings dialog(settings, k163);
        const int result = RunWithSteps(dialog, [&] {
            EXPECT_TRUE(dialog.IsChecked(kRange));
            EXPECT_EQ(dialog.ControlText(kIpv4From), "10.0.0.1");
            EXPECT_TRUE(dialog.IsControlEnabled(kIpv6From));
            dialog.Click(kLocalSubnet);
            EXPECT_EQ(dialog.ControlText(kIpv4From), c.from);
            EXPECT_EQ(dialog.ControlText(kIpv4To), c.to);
            EXPECT_EQ(dialog.ControlText(kIpv6From), "");
            EXPECT_EQ(dialog.ControlText(kIpv6To), "");
            // In subnet mode the bounds are derived or empty, so none of the four can be edited.
            for (const int id : {kIpv4From, kIpv4To, kIpv6From, kIpv6To})
                EXPECT_FALSE(dialog.IsControlEnabled(id));
            dialog.OnOK();
        });
        ASSERT_EQ(result, platform::kIdOk);
        EXPECT_EQ(dialog.settings().m_bUseSubnet, 1);
        // Stored as an address object, so it is compared by its printed form; the IPv6 bounds
        // below are compared as plain text.
        EXPECT_EQ(dialog.settings().m_ipv4RangeFrom.get_printable(), c.from.toStdString());
        EXPECT_EQ(dialog.settings().m_ipv4RangeTo.get_printable(), c.to.toStdString());
        EXPECT_EQ(dialog.settings().m_strIPv6RangeFrom, "");
        EXPECT_EQ(dialog.settings().m_strIPv6RangeTo, "");
    }
}

// The enable rules follow a radio button or check box however its state
// changed: by its accessibility action as by a click.
TEST_F(DiscoverySettingsTest, TheRulesFollowARadioOrCheckBoxWorkedThroughItsAccessibility) {
    ScopedEnv os("DISCOVERY_OS_MAJOR", "10");
    DrivenSettings dialog(Computer(), k163);
    RunWithSteps(dialog, [&] {
        ASSERT_TRUE(dialog.IsChecked(kLocalSubnet));
        ASSERT_FALSE(dialog.IsControlEnabled(kIpv4From));

        dialog.ToggleAccessibly(kRange);
        ASSERT_TRUE(dialog.IsChecked(kRange));
        EXPECT_TRUE(dialog.IsControlEnabled(kIpv4From)) << "a range needs its fields";
        EXPECT_TRUE(dialog.IsControlEnabled(kIpv4To));

        dialog.ToggleAccessibly(kIpv4);
        ASSERT_FALSE(dialog.IsChecked(kIpv4));
        EXPECT_FALSE(dialog.IsControlEnabled(kIpv4From)) << "IPv4 off closes its fields";

        dialog.ToggleAccessibly(kTcpIpSearch);
        ASSERT_FALSE(dialog.IsChecked(kTcpIpSearch));
        EXPECT_FALSE(dialog.IsControlEnabled(kRange)) << "without TCP/IP there is no range to choose";
        EXPECT_FALSE(dialog.IsControlEnabled(kIpv6));

        dialog.ToggleAccessibly(kTcpIpSearch);
        dialog.ToggleAccessibly(kIpv4);
        dialog.ToggleAccessibly(kLocalSubnet);
        ASSERT_TRUE(dialog.IsChecked(kLocalSubnet));
        EXPECT_FALSE(dialog.IsControlEnabled(kIpv4From)) << "the local subnet's range is not typed";
        EXPECT_EQ(dialog.ControlText(kIpv4From), "192.168.2.0");
        dialog.OnOK();
    });
    EXPECT_EQ(dialog.settings().m_bDoIpDiscovery, 1);
    EXPECT_EQ(dialog.settings().m_bIPv4, 1);
    EXPECT_EQ(dialog.settings().m_bUseSubnet, 1);
}

// A computer on two links with subnets of their own: the local subnet shown
// is the block range of the link that comes first.
TEST_F(DiscoverySettingsTest, TheLocalSubnetShownIsTheFirstLinksBlockRange) {
    LAB_REQUIRED();
    const struct {
        std::vector<int> order;
        QString from, to;
    } cases[] = {{{0, 1}, "198.51.100.0", "198.51.100.255"}, {{1, 0}, "203.0.113.0", "203.0.113.255"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from.toStdString());
        lab::LabLayout layout;
        layout.segments = 2;
        layout.secondSubnetSegment = 1;
        layout.managerLinkOrder = c.order;
        const lab::Lab lab(layout);
        discovery::DiscoverySettings probed;
        {
            const lab::ScopedManagerNamespace inside(lab);
            discovery::FillAvailability(probed, testing_support::CallerOf(k163));
        }
        discovery::DiscoverySettings settings = Computer();
        settings.m_bUseSubnet = 0;
        settings.m_subnetMask = probed.m_subnetMask;
        settings.m_localAddress = probed.m_localAddress;
        settings.m_localSubnets = probed.m_localSubnets;
        // Both links are local: the run accepts either, the dialog shows one.
        ASSERT_EQ(std::count_if(settings.m_localSubnets.begin(), settings.m_localSubnets.end(),
                                [](const discovery::LocalSubnet& subnet) { return !subnet.ipv6; }),
                  2);
        DrivenSettings dialog(settings, k163);
        const int result = RunWithSteps(dialog, [&] {
            dialog.Click(kLocalSubnet);
            EXPECT_EQ(dialog.ControlText(kIpv4From), c.from);
            EXPECT_EQ(dialog.ControlText(kIpv4To), c.to);
            dialog.OnOK();
        });
        ASSERT_EQ(result, platform::kIdOk);
        EXPECT_EQ(dialog.settings().m_ipv4RangeFrom.get_printable(), c.from.toStdString());
    }
}

TEST_F(DiscoverySettingsTest, TheRangeChecksOfOkShowTheirMessageAndFocusTheirField) {
    ScopedEnv os("DISCOVERY_OS_MAJOR", "10");
    struct Case {
        const char* name;
        QString from4, to4, from6, to6;
        bool subnet;
        std::string message;  // empty: accepted
        unsigned icon;
        int focus;
    };
    const std::string ipv4Range =
        "The IPv4 address range is not valid.\nThe To address must not be lower than the From address, and "
        "the "
        "range cannot be 255.255.255.255.";
    const auto tooLarge = [](const std::string& family) {
        return "The " + family +
               " address range is too large.\nA range can hold at most 65,536 addresses. Enter From and To "
               "addresses closer together, or search the local subnet.";
    };
    const std::vector<Case> cases = {
        {"a single IPv4 address", "10.0.0.5", "10.0.0.5", "", "", false, "", 0, 0},
        {"IPv4 last below first", "10.0.0.6", "10.0.0.5", "", "", false, ipv4Range, platform::kMbIconWarning,
         kIpv4From},
        {"skipped for the local subnet", "10.0.0.6", "10.0.0.5", "", "", true, "", 0, 0},
        {"IPv6 :: to ::", "10.0.0.1", "10.0.0.2", "::", "::", false,
         "Please enter a valid IPv6 address. The address cannot be empty or all zeros.",
         platform::kMbIconError, kIpv6From},
        {"IPv6 in two forms, as typed", "10.0.0.1", "10.0.0.2", "2001:db8::1", "2001:DB8:0:0:0:0:0:1", false,
         "", 0, 0},
        {"IPv4 of 65,536 addresses", "10.0.0.0", "10.0.255.255", "", "", false, "", 0, 0},
        {"IPv4 of 65,537 addresses", "10.0.0.0", "10.1.0.0", "", "", false, tooLarge("IPv4"),
         platform::kMbIconError, kIpv4From},
        {"IPv6 of 65,537 addresses", "10.0.0.1", "10.0.0.2", "2001:db8::", "2001:db8::1:0", false,
         tooLarge("IPv6"), platform::kMbIconError, kIpv6From},
        {"no limit on the local subnet", "0.0.0.0", "255.255.255.255", "", "", true, "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MessageBoxRecorder boxes;
        discovery::DiscoverySettings settings = Computer();
        settings.m_bUseSubnet = 0;
        settings.m_bIPv6 = c.from6.isEmpty() ? 0 : 1;
        DrivenSettings dialog(settings, k163);
        const int result = RunWithSteps(dialog, [&] {
            dialog.SetControlText(kIpv4From, c.from4);
            dialog.SetControlText(kIpv4To, c.to4);
            if (!c.from6.isEmpty()) {
                dialog.Type(kIpv6From, c.from6);
                dialog.Type(kIpv6To, c.to6);
            }
            if (c.subnet) dialog.Click(kLocalSubnet);
            dialog.OnOK();
            if (c.message.empty()) return;
            ASSERT_EQ(boxes.shown().size(), 1u);
            EXPECT_EQ(boxes.shown()[0].text, c.message);
            EXPECT_EQ(boxes.shown()[0].type & platform::kMbIconMask, c.icon);
            EXPECT_EQ(dialog.focusWidget(), dialog.Control(c.focus));
        });
        EXPECT_EQ(result, c.message.empty() ? platform::kIdOk : platform::kIdCancel);
        if (c.message.empty() && !c.from6.isEmpty()) {
            EXPECT_EQ(dialog.settings().m_strIPv6RangeFrom, c.from6.toStdString());
            EXPECT_EQ(dialog.settings().m_strIPv6RangeTo, c.to6.toStdString());
        }
    }

    // An IPv6 bound takes at most 39 characters.
    DrivenSettings dialog(Computer(), k163);
    RunWithSteps(dialog, [&] {
        dialog.Click(kRange);
        dialog.Click(kIpv6);
        dialog.Type(kIpv6From, QString(45, 'f'));
        EXPECT_EQ(dialog.ControlText(kIpv6From).size(), 39);
    });
}

// IPv6 ticked (as it comes by default) with both bounds left empty: an IPv4
// range is searched alone; one bound typed without the other is refused
// with a message that names the empty box.
TEST_F(DiscoverySettingsTest, AnIpv4RangeBesideEmptyIpv6BoundsIsTaken) {
    ScopedEnv os("DISCOVERY_OS_MAJOR", "10");
    const struct {
        const char* name;
        QString from6;
        std::string message;  // empty: accepted
        int focus;
    } cases[] = {
        {"both IPv6 bounds empty", "", "", 0},
        {"the To bound empty", "2001:db8::1",
         "Please enter a valid IPv6 address in the IPv6 To box. The address cannot be empty.", kIpv6To},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MessageBoxRecorder boxes;
        discovery::DiscoverySettings settings = Computer();
        settings.m_bUseSubnet = 0;
        settings.m_bIPv6 = 1;
        DrivenSettings dialog(settings, k163);
        const int result = RunWithSteps(dialog, [&] {
            ASSERT_TRUE(dialog.IsChecked(kIpv6));
            dialog.SetControlText(kIpv4From, "10.0.0.1");
            dialog.SetControlText(kIpv4To, "10.0.0.20");
            if (!c.from6.isEmpty()) dialog.Type(kIpv6From, c.from6);
            dialog.OnOK();
            if (c.message.empty()) return;
            ASSERT_EQ(boxes.shown().size(), 1u);
            EXPECT_EQ(boxes.shown()[0].text, c.message);
            EXPECT_EQ(dialog.focusWidget(), dialog.Control(c.focus));
        });
        if (c.message.empty()) {
            EXPECT_TRUE(boxes.shown().empty());
        }
        EXPECT_EQ(result, c.message.empty() ? platform::kIdOk : platform::kIdCancel);
    }
}

// A caller's own language library from before the range limit has no text
// for it: the refusal still says what the limit is, and where.
TEST_F(DiscoverySettingsTest, ARangeTooLargeIsToldWithALibraryWithoutItsText) {
    Configure("wia");
    LDDM::CDiscoveryModule::GetInstance()->m_strLangDllPath = "TestLangA.so";
    MessageBoxRecorder boxes;
    discovery::DiscoverySettings settings = Computer();
    settings.m_bUseSubnet = 0;
    DrivenSettings dialog(settings, caller::kConfiguredCaller);
    const int result = RunWithSteps(dialog, [&] {
        dialog.SetControlText(kIpv4From, "10.0.0.0");
        dialog.SetControlText(kIpv4To, "10.2.0.0");
        dialog.OnOK();
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].text,
                  "The IPv4 address range is too large.\nA range can hold at most 65,536 addresses.");
        EXPECT_EQ(boxes.shown()[0].type & platform::kMbIconMask, platform::kMbIconError);
        EXPECT_EQ(dialog.focusWidget(), dialog.Control(kIpv4From));
    });
    EXPECT_EQ(result, platform::kIdCancel) << "the dialog stays open";
}

TEST_F(DiscoverySettingsTest, TheFamilyListExpandsAndCollapsesAndItsKeysWhileExpanded) {
    DrivenSettings dialog(Computer(), k163);
    RunWithSteps(dialog, [&] {
        QListWidget& list = dialog.list();
        list.resize(list.width(), 25);
        EXPECT_TRUE(dialog.IsControlVisible(kIpxSearch));
        EXPECT_EQ(list.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        dialog.Click(kFamilyListToggle);
        EXPECT_TRUE(dialog.listExpanded());
        EXPECT_EQ(list.height(), 112);
        EXPECT_FALSE(dialog.IsControlVisible(kIpxSearch)) << "the expanded list covers it";
        EXPECT_EQ(list.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

        // Down from no selection selects the first row and gives OK the
        // focus; Space checks or unchecks the selected row.
        const std::vector<bool> before = Checks(dialog);
        dialog.Press(Qt::Key_Down);
        EXPECT_EQ(list.currentRow(), 0);
        EXPECT_EQ(dialog.focusWidget(), dialog.Control(kOk));
        dialog.Press(Qt::Key_Space);
        EXPECT_NE(dialog.list().IsItemChecked(0), before[0]);
        EXPECT_TRUE(dialog.isVisible()) << "Space on OK checked the row instead";
        for (int i = 0; i < 5; ++i) dialog.Press(Qt::Key_Down);
        EXPECT_EQ(list.currentRow(), 3) << "the selection stays on the last row";
        dialog.Press(Qt::Key_Up);
        EXPECT_EQ(list.currentRow(), 2);

        // Tab collapses it.
        dialog.Press(Qt::Key_Tab);
        EXPECT_FALSE(dialog.listExpanded());
        EXPECT_EQ(list.height(), 24);
        EXPECT_TRUE(dialog.IsControlVisible(kIpxSearch));
        EXPECT_NE(dialog.list().IsItemChecked(0), before[0]) << "the check survives the collapse";

        // Escape collapses it as Tab does and leaves the dialog open with
        // its edits.
        dialog.Click(kFamilyListToggle);
        dialog.Press(Qt::Key_Down);
        dialog.Press(Qt::Key_Escape);
        EXPECT_FALSE(dialog.listExpanded());
        EXPECT_TRUE(dialog.isVisible()) << "Escape ended the dialog";
        EXPECT_NE(dialog.list().IsItemChecked(0), before[0]);
        dialog.Press(Qt::Key_Escape);
        EXPECT_FALSE(dialog.isVisible()) << "collapsed, Escape is Cancel again";
    });
}

TEST_F(DiscoverySettingsTest, CancelPutsBackTheIdFileOfTheSettingsDialog) {
    const store::CSNMPRegistry locations(testing_support::CallerOf(k163));
    const std::string application = platform::FileSystemPath(locations.ApplicationIdFilePath());
    const std::string copy = platform::FileSystemPath(locations.LastSelectedIdFileCopyPath());
    std::filesystem::create_directories(std::filesystem::path(application).parent_path());
    testing_support::WriteFile(copy, "the last selected file");
    DrivenSettings dialog(Computer(), k163);
    RunWithSteps(dialog, [&] {
        testing_support::WriteFile(application, "a file SNMP Settings wrote");
        dialog.Click(kCancel);
    });
    EXPECT_EQ(testing_support::ReadFile(application), "the last selected file");

    // OK keeps the new one as the last-selected copy.
    DrivenSettings accepted(Computer(), k163);
    RunWithSteps(accepted, [&] {
        testing_support::WriteFile(application, "a file SNMP Settings wrote");
        accepted.OnOK();
    });
    EXPECT_EQ(testing_support::ReadFile(copy), "a file SNMP Settings wrote");
}

TEST_F(DiscoverySettingsTest, HelpOpensItsTopicAndSnmpSettingsItsDialog) {
    testing_support::AllowV3(1);
    QWidget owner;
    owner.setGeometry(260, 180, 500, 400);
    owner.show();
    DrivenSettings dialog(Computer(), k163, &owner);
    RunWithSteps(dialog, [&] {
        QTest::keyClick(dialog.Control(kTcpIpSearch), Qt::Key_F1);
        QWidget* help = nullptr;
        EXPECT_TRUE(sample::PumpUntil(
            [&] {
                for (QWidget* widget : QApplication::topLevelWidgets())
                    if (widget->isVisible() && widget->inherits("ui::HelpViewer")) help = widget;
                return help != nullptr;
            },
            std::chrono::seconds(5)));
        if (help) {
            EXPECT_EQ(help->property("source").toUrl().fragment(), "discovery-settings");
            help->close();
        }

        ASSERT_TRUE(dialog.IsControlVisible(kSnmpSettings));
        bool opened = false;
        const sample::WhenModal<ui::SnmpSettingsDialog> driver([&](ui::SnmpSettingsDialog* settings) {
            opened = true;
            EXPECT_TRUE(settings->IsControlEnabled(ui::snmp_ids::kVersionBoth))
                << "the combined choice is offered";
            qobject_cast<QAbstractButton*>(settings->Control(ui::snmp_ids::kCancel))->click();
        });
        dialog.Click(kSnmpSettings);
        EXPECT_TRUE(opened);
    });
}

// A configured caller with a community of its own: after OK, the SNMPv1
// rows found with the community that "SNMP Settings" replaced go.
TEST_F(DiscoverySettingsTest, AChangedCommunityTakesTheSnmpV1RowsAway) {
    Configure("pd");
    std::filesystem::create_directories(dir_.File("profile"));
    const caller::LanguageLibrary language = caller::LanguageLibrary::LoadFor(caller::kConfiguredCaller);
    for (const bool changed : {false, true}) {
        SCOPED_TRACE(changed ? "changed" : "kept");
        store::WriteCommNameToIni("orchard", language);
        ASSERT_EQ(store::ReadCommName(), "orchard");
        sample::DrivenDialog dialog(caller::kConfiguredCaller);
        RunWithSteps(dialog, [&] {
            dialog.ListNow("plain", "192.0.2.7");
            dialog.ListNow("heard by SNMPv2c", "192.0.2.8", snmp::SnmpVersion::V2c);
            const sample::WhenModal<ui::DiscoverySettingsDialog> driver(
                [&](ui::DiscoverySettingsDialog* settings) {
                    // What "SNMP Settings" does when the user types a new community.
                    if (changed) store::WriteCommNameToIni("meadow-2", language);
                    qobject_cast<QAbstractButton*>(settings->Control(kOk))->click();
                });
            dialog.Click(ui::discovery_ids::kAdvanced);
            dialog.WaitForChecks();
            EXPECT_EQ(dialog.list().RowCount(), changed ? 0 : 2);
        });
    }
}

// In the lab: the discovery dialog takes the choice back, and the next run
// honours it; SNMPv3 rows that no longer verify go after OK.
class AdvancedLab : public sample::LabDialogTest<AdvancedLab> {
public:
    // The order of the arcs fixes the device numbers used in the tests: device 0 is Rowan, device
    // 1 Hazel and device 2 Aspen.
    static lab::LabLayout Layout() {
        lab::LabLayout layout;
        // Caller 163's families: arc 30 (Rowan), arc 29 (Hazel), arc 33 (Aspen).
        for (const char* arc : {".2.3.30.1", ".2.3.29.1", ".2.3.33.1"}) {
            lab::DeviceSetup device;
            device.sysObjectId = snmp::EnterpriseOid(arc);
            // Gives each device the user whose password the ID file is checked against in the
            // SNMPv3 test.
            device.users = {kSurveyor};
            device.overrides = {{store::kPrinterNameOid, "octet_str", "Printer"}};
            layout.devices.push_back(device);
        }
        return layout;
    }

protected:
    // Runs Advanced... with `choose` on its dialog, then OK.
    static void Advanced(sample::DrivenDialog& dialog, const std::function<void(ui::Dialog&)>& choose) {
        // Has to exist before the click, which blocks while the settings dialog is open. It also
        // presses OK, so `choose` must leave the dialog open and in a state that OK accepts.
        const sample::WhenModal<ui::DiscoverySettingsDialog> driver(
            [&](ui::DiscoverySettingsDialog* settings) {
                choose(*settings);
                qobject_cast<QAbstractButton*>(settings->Control(kOk))->click();
            });
        dialog.Click(ui::discovery_ids::kAdvanced);
    }
    // Starts a search and waits up to 40 seconds for it to end; a timeout is recorded and the rows
    // found so far are returned. A set is used because the order in which devices answer is not
    // fixed.
    static std::set<std::string> RunAddresses(sample::DrivenDialog& dialog) {
        dialog.Click(ui::discovery_ids::kStartStop);
        EXPECT_TRUE(sample::PumpUntil([&] { return !dialog.running(); }, std::chrono::seconds(40)));
        std::set<std::string> addresses;
        for (int row = 0; row < dialog.list().RowCount(); ++row)
            addresses.insert(dialog.list().ItemText(row, 1).toStdString());
        return addresses;
    }
};

// Three runs in one dialog, each narrower than the last: all three devices, then without Hazel,
// then device 2 alone. As each expected set is smaller, rows of the run before must be gone as
// well.
TEST_F(AdvancedLab, TheNextRunSearchesTheChosenFamiliesAndRange) {
    sample::DrivenDialog dialog(k163);
    RunWithSteps(dialog, [&] {
        EXPECT_EQ(RunAddresses(dialog),
                  (std::set<std::string>{lab_->device(0).ipv4, lab_->device(1).ipv4, lab_->device(2).ipv4}));
        // Hazel's row is the last of caller 163's four.
        Advanced(dialog, [](ui::Dialog& settings) {
            static_cast<ui::CheckListBox*>(settings.CheckList(kFamilyList))->SetItemChecked(3, false);
        });
        // Flag 12 is Hazel's. This checks that the choice arrived in the discovery dialog's own
        // settings before the run relies on it.
        EXPECT_EQ(dialog.settings().m_familyFlags[12], 0);
        EXPECT_EQ(RunAddresses(dialog), (std::set<std::string>{lab_->device(0).ipv4, lab_->device(2).ipv4}));

        const QString only = QString::fromStdString(lab_->device(2).ipv4);
        Advanced(dialog, [&](ui::Dialog& settings) {
            qobject_cast<QAbstractButton*>(settings.Control(kRange))->click();
            // The same address in both fields is a range of one. Rowan stays chosen, so the range
            // alone keeps device 0 out of the next run.
            settings.SetControlText(kIpv4From, only);
            settings.SetControlText(kIpv4To, only);
        });
        EXPECT_EQ(dialog.settings().m_bUseSubnet, 0);
        EXPECT_EQ(RunAddresses(dialog), (std::set<std::string>{lab_->device(2).ipv4}));
    });
}

TEST_F(AdvancedLab, SnmpV3RowsThatNoLongerVerifyGoAfterOk) {
    const store::CSNMPRegistry locations(testing_support::CallerOf(k163));
    const std::string application = platform::FileSystemPath(locations.ApplicationIdFilePath());
    std::filesystem::create_directories(std::filesystem::path(application).parent_path());
    struct Case {
        const char* name;
        std::string authPassword;
        std::vector<QString> rowsAfter;
    };
    const std::vector<Case> cases = {
        {"the file still verifies: every row stays",
         kSurveyor.authPassword,
         {"one", "two", "plain", "other text"}},
        // Adjacent rows both go; an SNMPv3 row goes whatever its version
        // text reads.
        {"it no longer does", "auth-secret-8", {"plain"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(store::EncryptIdFile(testing_support::CurrentCaller(), application,
                                         sample::SurveyorIdFile(c.authPassword)));
        sample::DrivenDialog dialog(k163);
        RunWithSteps(dialog, [&] {
            const std::string address = lab_->device(0).ipv4;
            dialog.ListNow("one", address, snmp::SnmpVersion::V3);
            dialog.ListNow("two", address, snmp::SnmpVersion::V3);
            dialog.ListNow("plain", address);
            dialog.ListNow("other text", address, snmp::SnmpVersion::V3, "SNMPv3");
            Advanced(dialog, [](ui::Dialog&) {});
            // The devices are asked off the dialog's thread; the rows stay
            // until the last answer, and the buttons that would use the
            // list wait with them.
            namespace ids = ui::discovery_ids;
            EXPECT_EQ(dialog.list().RowCount(), 4);
            EXPECT_EQ(dialog.ControlText(ids::kStatus),
                      "Checking the SNMPv3 devices with the new settings...");
            for (const int id : {ids::kStartStop, ids::kAdvanced, ids::kManualSelection, ids::kOk})
                EXPECT_FALSE(dialog.IsControlEnabled(id)) << id;
            dialog.WaitForChecks();
            for (const int id : {ids::kStartStop, ids::kAdvanced, ids::kManualSelection})
                EXPECT_TRUE(dialog.IsControlEnabled(id)) << id;
            EXPECT_NE(dialog.ControlText(ids::kStatus),
                      "Checking the SNMPv3 devices with the new settings...");
            std::vector<QString> names;
            for (int row = 0; row < dialog.list().RowCount(); ++row)
                names.push_back(dialog.list().ItemText(row, 0));
            EXPECT_EQ(names, c.rowsAfter);
        });
    }
}

}  // namespace
