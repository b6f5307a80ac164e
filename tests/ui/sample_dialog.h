// A dialog of every control kind, as a real dialog lays them out, and a
// Dialog that records which of its handlers ran.
#pragma once

#include <QStandardItemModel>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "show_active.h"
#include "ui/dialog.h"
#include "ui/dialog_template.h"
#include "ui/list_view.h"

namespace sample {

// Describes a dialog with labels, edits, lists, buttons and other controls, and logs handler calls
// on it as short strings. Template() builds the description from the ids, RecordingDialog passes
// it to ui::Dialog, and its overrides append to calls before any forwarding to the base class. Ids
// from kNameLabel count up by one, so kDevices is 1015 and kStatus 1020; an entry added in the
// middle shifts those after it, and with them the numbers in the log strings.
enum Id {
    kNameLabel = 1000,
    kName,
    kPasswordLabel,
    kPassword,
    kAddressLabel,
    kAddress,
    kModelLabel,
    kModel,
    kVersionBox,
    kVersion1,
    kVersion3,
    kBroadcast,
    kFamiliesLabel,
    kFamilies,
    kDevicesLabel,
    kDevices,
    kLine,
    kRefresh,
    kPortLabel,
    kPort,
    kStatus,
    // OK, Cancel and Help leave the running count and take the values of Win32 IDOK, IDCANCEL and
    // IDHELP.
    kOk = 1,
    kCancel = 2,
    kHelp = 9,
};

// Returns a fresh value on each call, so a test can alter its copy. The & mnemonics are all
// different: the port label uses its o because P belongs to the password label. Keep them distinct
// when adding a control.
inline ui::DialogTemplate Template() {
    using ui::ControlKind;
    namespace style = ui::style;
    return {
        100,
        "Sample",
        {240, 200},
        {
            {kNameLabel, ControlKind::Static, "&Name:", {7, 7, 40, 8}},
            {kName, ControlKind::Edit, "", {50, 5, 100, 12}, style::Group, 20},
            {kPasswordLabel, ControlKind::Static, "&Password:", {7, 22, 40, 8}, style::Group},
            {kPassword, ControlKind::Edit, "", {50, 20, 100, 12}, style::Password},
            {kAddressLabel, ControlKind::Static, "&Address:", {7, 37, 40, 8}},
            {kAddress, ControlKind::IpAddress, "", {50, 35, 100, 12}},
            {kModelLabel, ControlKind::Static, "&Model:", {7, 52, 40, 8}},
            {kModel, ControlKind::DropDownList, "", {50, 50, 100, 60}},
            {kVersionBox, ControlKind::GroupBox, "&Version", {7, 66, 90, 36}, style::Group},
            {kVersion1, ControlKind::RadioButton, "SNMPv&1", {14, 76, 70, 10}, style::Group},
            {kVersion3, ControlKind::RadioButton, "SNMPv&3", {14, 88, 70, 10}},
            {kBroadcast, ControlKind::CheckBox, "&Broadcast", {110, 76, 70, 10}, style::Group},
            {kFamiliesLabel, ControlKind::Static, "&Families:", {7, 106, 60, 8}},
            {kFamilies, ControlKind::CheckListBox, "", {7, 116, 80, 40}},
            {kDevicesLabel, ControlKind::Static, "&Devices:", {95, 106, 60, 8}},
            {kDevices, ControlKind::ListView, "", {95, 116, 138, 40}, style::SingleSelection},
            {kLine, ControlKind::EtchedLine, "", {7, 160, 226, 1}},
            {kRefresh, ControlKind::BitmapButton, "&Refresh", {7, 166, 20, 20}},
            {kPortLabel, ControlKind::Static, "P&ort:", {30, 172, 18, 8}},
            {kPort, ControlKind::Edit, "161", {50, 170, 30, 12}, style::Number | style::NoTabStop, 5},
            {kStatus, ControlKind::Static, "Ready && waiting", {84, 172, 24, 8}, style::Hidden},
            {kOk, ControlKind::DefaultPushButton, "OK", {110, 180, 40, 14}, style::Group},
            {kCancel, ControlKind::PushButton, "Cancel", {152, 180, 40, 14}},
            {kHelp, ControlKind::PushButton, "&Help", {194, 180, 40, 14}},
        },
    };
}

class RecordingDialog : public ui::Dialog {
public:
    explicit RecordingDialog(const ui::DialogTemplate& dialogTemplate = Template())
        : ui::Dialog(dialogTemplate) {
        const RulesHeld held(*this);
        SetChecked(kVersion1, true);
    }

    using ui::Dialog::RulesHeld;
    // Holds entries in the order the handlers were entered. Because an override logs before it
    // forwards, a handler reached from inside another is listed after it. Nothing here clears the
    // list.
    std::vector<std::string> calls;

    void OnCommand(int id) override {
        calls.push_back("command " + std::to_string(id));
        ui::Dialog::OnCommand(id);
    }
    void OnOK() override {
        calls.push_back("ok");
        ui::Dialog::OnOK();
    }
    void OnCancel() override {
        calls.push_back("cancel");
        ui::Dialog::OnCancel();
    }
    void OnClose() override {
        calls.push_back("close");
        ui::Dialog::OnClose();
    }
    // Help and timer calls end here: unlike OnCommand, OnOK, OnCancel and OnClose, they are not
    // passed on to ui::Dialog.
    void OnHelp() override { calls.push_back("help"); }
    void OnTimer(int id) override { calls.push_back("timer " + std::to_string(id)); }
    void OnListItemChanged(int listId, int row, bool selected) override {
        // Selecting row 2 of kDevices gives "list 1015 row 2 selected".
        calls.push_back("list " + std::to_string(listId) + " row " + std::to_string(row) +
                        (selected ? " selected" : " deselected"));
    }
    void OnCheckListItemChanged(int listId, int row, bool checked) override {
        calls.push_back("check list " + std::to_string(listId) + " row " + std::to_string(row) +
                        (checked ? " checked" : " unchecked"));
    }
};

// Gives `list` one column headed `heading` with a row per name; the model
// belongs to the list.
inline void ShowRows(ui::ListView& list, const QString& heading, const QStringList& names) {
    auto* model = new QStandardItemModel(static_cast<int>(names.size()), 1, &list);
    model->setHorizontalHeaderLabels({heading});
    for (int row = 0; row < names.size(); ++row) model->setItem(row, 0, new QStandardItem(names[row]));
    list.setModel(model);
}

}  // namespace sample
