// What a screen reader hears of a dialog: every control by the text it
// shows, without the mnemonic mark, and the edits, lists and drop-downs by
// the static before them.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>

#include "sample_dialog.h"

namespace {

using namespace sample;

QString AccessibleName(QWidget* widget) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible != nullptr ? accessible->text(QAccessible::Name) : QStringLiteral("<none>");
}

TEST(DialogAccessibility, EveryControlIsNamedByItsTextOrItsLabelWithoutTheMnemonic) {
    RecordingDialog dialog;
    struct Row {
        int id;
        QString name;
    };
    const Row rows[] = {
        {kNameLabel, "Name:"},
        {kName, "Name:"},
        {kPassword, "Password:"},
        {kAddress, "Address:"},
        {kModel, "Model:"},
        {kVersionBox, "Version"},
        {kVersion1, "SNMPv1"},
        {kVersion3, "SNMPv3"},
        {kBroadcast, "Broadcast"},
        {kFamilies, "Families:"},
        {kDevices, "Devices:"},
        {kRefresh, "Refresh"},
        {kPort, "Port:"},
        {kStatus, "Ready & waiting"},
        {kOk, "OK"},
        {kHelp, "Help"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(AccessibleName(dialog.Control(row.id)), row.name) << row.id;
    }
}

TEST(DialogAccessibility, ALabelsNewTextRenamesItsControl) {
    RecordingDialog dialog;
    dialog.SetControlText(kAddressLabel, "Printer &address:");
    EXPECT_EQ(AccessibleName(dialog.Control(kAddress)), "Printer address:");
    // A bitmap button shows a picture; its text stays its name.
    dialog.SetControlText(kRefresh, "&Search again");
    EXPECT_EQ(AccessibleName(dialog.Control(kRefresh)), "Search again");
}

TEST(DialogAccessibility, AnEditIsLabelledByItsStatic) {
    RecordingDialog dialog;
    QAccessibleInterface* edit = QAccessible::queryAccessibleInterface(dialog.Control(kName));
    QAccessibleInterface* label = QAccessible::queryAccessibleInterface(dialog.Control(kNameLabel));
    ASSERT_NE(edit, nullptr);
    bool labelled = false;
    for (const auto& [other, relation] : edit->relations(QAccessible::Label)) {
        labelled = labelled || other->object() == label->object();
    }
    EXPECT_TRUE(labelled);
}

}  // namespace
