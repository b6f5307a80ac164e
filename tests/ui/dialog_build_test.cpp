// A dialog built from its template: every kind of control as its widget, at
// its place in the dialog font's units, shaped by its styles; then worked on
// by id.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QValidator>

#include "sample_dialog.h"
#include "ui/check_list_box.h"
#include "ui/dialog_units.h"
#include "ui/ip_address_edit.h"
#include "ui/list_view.h"

namespace {

using namespace sample;
using ui::ControlKind;

// The Qt class each kind is built as.
const char* ClassOf(ControlKind kind) {
    // The names are compared through QObject::inherits, which also accepts base classes and wants
    // the namespace where the class has one. Edit stands for a single-line field only: with the
    // Multiline style it is built as a QPlainTextEdit, which is no QLineEdit.
    switch (kind) {
        case ControlKind::PushButton:
        case ControlKind::DefaultPushButton:
        case ControlKind::BitmapButton:
            return "QPushButton";
        case ControlKind::Static:
            return "QLabel";
        case ControlKind::EtchedLine:
            return "QFrame";
        case ControlKind::GroupBox:
            return "QGroupBox";
        case ControlKind::CheckBox:
            return "QCheckBox";
        case ControlKind::RadioButton:
            return "QRadioButton";
        case ControlKind::Edit:
            return "QLineEdit";
        case ControlKind::IpAddress:
            return "ui::IpAddressEdit";
        case ControlKind::DropDownList:
            return "QComboBox";
        case ControlKind::CheckListBox:
            return "QListWidget";
        case ControlKind::ListView:
            return "ui::ListView";
    }
    // A kind with no case above gets an empty name, which no class inherits, so the check on its
    // widget fails instead of passing unnoticed.
    return "";
}

// The application font for one test.
class ScopedApplicationFont {
public:
    // Keeps the font in force before changing it, and changes only the point size, so that family
    // and weight stay as they were.
    explicit ScopedApplicationFont(int points) : previous_(QApplication::font()) {
        QFont font = previous_;
        font.setPointSize(points);
        QApplication::setFont(font);
    }
    // Runs on every way out of the scope, also when a failed ASSERT returns early, so that later
    // tests do not start with this font.
    ~ScopedApplicationFont() { QApplication::setFont(previous_); }

private:
    QFont previous_;
};

TEST(DialogBuild, EveryControlIsItsKindsWidgetAtItsPlaceInTheFontsDialogUnits) {
    const ui::DialogTemplate sample = Template();
    for (const int points : {9, 20}) {
        SCOPED_TRACE(points);
        // Has to be in force before the base units are taken and the dialog is built, since both
        // depend on the application font. Being declared first, it is also undone last, after the
        // dialog is gone.
        ScopedApplicationFont font(points);
        const ui::BaseUnits base = ui::BaseUnitsOf(QApplication::font());
        RecordingDialog dialog;
        EXPECT_EQ(dialog.base(), base);
        EXPECT_EQ(dialog.windowTitle(), "Sample");
        EXPECT_EQ(dialog.TemplateId(), 100);
        EXPECT_EQ(dialog.size(), ui::DialogUnitsToPixels({0, 0, 240, 200}, base).size());
        for (const ui::ControlTemplate& control : sample.controls) {
            SCOPED_TRACE(control.id);
            // Looked up by object name and then compared with Control(), so the name, the id
            // property and the lookup by id must all lead to the same widget.
            auto* widget = dialog.findChild<QWidget*>(QStringLiteral("control-%1").arg(control.id));
            ASSERT_NE(widget, nullptr);
            EXPECT_EQ(widget, dialog.Control(control.id));
            // Controls are direct children of the dialog, even those drawn inside a group box.
            // Their geometry is relative to the parent, so another parent would shift them against
            // the template's places.
            EXPECT_EQ(widget->parentWidget(), &dialog);
            EXPECT_EQ(widget->property(ui::kControlIdProperty).toInt(), control.id);
            EXPECT_TRUE(widget->inherits(ClassOf(control.kind))) << widget->metaObject()->className();
            EXPECT_EQ(widget->geometry(), ui::DialogUnitsToPixels(control.place, base));
            EXPECT_EQ(dialog.ControlGeometry(control.id), widget->geometry());
        }
    }
}

TEST(DialogBuild, TheTypedAccessorsAnswerOnlyForTheirKind) {
    RecordingDialog dialog;
    EXPECT_NE(dialog.List(kDevices), nullptr);
    EXPECT_NE(dialog.Combo(kModel), nullptr);
    EXPECT_NE(dialog.CheckList(kFamilies), nullptr);
    // An id that exists but belongs to another kind answers null just as an unknown id does, so a
    // caller has to check the result before using it.
    EXPECT_EQ(dialog.List(kModel), nullptr);
    EXPECT_EQ(dialog.Combo(kFamilies), nullptr);
    EXPECT_EQ(dialog.CheckList(kDevices), nullptr);
    EXPECT_EQ(dialog.Control(4242), nullptr);
    EXPECT_EQ(dialog.List(4242), nullptr);
}

TEST(DialogBuild, StylesShapeTheControls) {
    namespace style = ui::style;
    // Each entry gives id, kind, text, place as x, y, width and height in dialog units, then
    // styles and, for control 12, the longest text allowed.
    const ui::DialogTemplate styled{
        200,
        "Styles",
        {120, 100},
        {
            {1, ControlKind::DefaultPushButton, "OK", {5, 80, 40, 14}},
            {2, ControlKind::PushButton, "Cancel", {50, 80, 40, 14}, style::Disabled},
            {10, ControlKind::Edit, "read me", {5, 5, 60, 12}, style::ReadOnly | style::CenterText},
            {11,
             ControlKind::Edit,
             "line one\nline two",
             {5, 20, 60, 24},
             style::Multiline | style::ReadOnly},
            {12, ControlKind::Edit, "", {5, 50, 60, 12}, style::Number, 3},
            {13, ControlKind::Static, "framed", {70, 5, 40, 8}, style::Border | style::RightText},
            {14, ControlKind::PushButton, "Later", {70, 20, 40, 14}, style::Hidden | style::NoTabStop},
            {15, ControlKind::EtchedLine, "", {115, 0, 1, 100}},
        },
    };
    ui::Dialog dialog(styled);
    EXPECT_TRUE(static_cast<QPushButton*>(dialog.Control(1))->isDefault());
    EXPECT_FALSE(static_cast<QPushButton*>(dialog.Control(2))->isDefault());
    EXPECT_FALSE(dialog.Control(2)->isEnabled());

    // qobject_cast gives null if the style led to another class, and the ASSERT then ends the test
    // before the pointer is used.
    auto* readOnly = qobject_cast<QLineEdit*>(dialog.Control(10));
    ASSERT_NE(readOnly, nullptr);
    EXPECT_TRUE(readOnly->isReadOnly());
    EXPECT_TRUE(readOnly->alignment() & Qt::AlignHCenter);

    auto* multiline = qobject_cast<QPlainTextEdit*>(dialog.Control(11));
    ASSERT_NE(multiline, nullptr);
    EXPECT_TRUE(multiline->isReadOnly());
    // Tab has to lead on to the next control; a plain text field would otherwise keep the key for
    // itself and hold the keyboard user there.
    EXPECT_TRUE(multiline->tabChangesFocus());
    EXPECT_EQ(dialog.ControlText(11), "line one\nline two");

    auto* number = qobject_cast<QLineEdit*>(dialog.Control(12));
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->maxLength(), 3);
    // Traced key by key: 4 is taken, a refused, 7 taken, x refused, and 1 fills the third place,
    // so 9 no longer fits and "471" is left.
    QTest::keyClicks(number, "4a7x19");
    EXPECT_EQ(number->text(), "471");

    auto* framed = qobject_cast<QLabel*>(dialog.Control(13));
    ASSERT_NE(framed, nullptr);
    EXPECT_NE(framed->frameShape(), QFrame::NoFrame);
    EXPECT_TRUE(framed->alignment() & Qt::AlignRight);

    // The dialog is not shown yet, so this reads the control's own setting. NoTabStop leaves
    // ClickFocus: the mouse can still focus the button, while Tab passes over it.
    EXPECT_FALSE(dialog.IsControlVisible(14));
    EXPECT_EQ(dialog.Control(14)->focusPolicy(), Qt::ClickFocus);
    // This line is 1 unit wide and 100 high and becomes a vertical one; the sample's kLine,
    // checked at the end, is horizontal.
    EXPECT_EQ(static_cast<QFrame*>(dialog.Control(15))->frameShape(), QFrame::VLine);

    RecordingDialog sampleDialog;
    auto* name = static_cast<QLineEdit*>(sampleDialog.Control(kName));
    EXPECT_EQ(name->maxLength(), 20);
    EXPECT_EQ(name->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(static_cast<QLineEdit*>(sampleDialog.Control(kPassword))->echoMode(), QLineEdit::Password);
    EXPECT_EQ(static_cast<QFrame*>(sampleDialog.Control(kLine))->frameShape(), QFrame::HLine);
}

TEST(DialogControls, TextsAreReadAndWrittenByIdOnEveryKind) {
    RecordingDialog dialog;
    // The drop-down and the check list take a text by choosing the item that bears it, so the
    // items must be there before the table below is written.
    dialog.Combo(kModel)->addItems({"Rowan 2400", "Hazel 1430"});
    dialog.CheckList(kFamilies)->addItems({"Rowan", "Hazel"});

    struct Row {
        int id;
        QString written;
        QString read;
    };
    const Row rows[] = {
        {kName, "Front desk", "Front desk"},
        {kPassword, "s3cret", "s3cret"},
        {kAddress, "198.51.100.7", "198.51.100.7"},
        {kAddress, "198.51.100.300", ""},  // not an address: the control stays blank
        {kModel, "Hazel 1430", "Hazel 1430"},
        {kModel, "Aspen 10", "Hazel 1430"},  // no such item: the selection stays
        {kFamilies, "Hazel", "Hazel"},
        {kNameLabel, "&User:", "&User:"},
        {kStatus, "3 && more", "3 && more"},
        {kVersionBox, "SNMP &version", "SNMP &version"},
        {kVersion3, "SNMP v&3", "SNMP v&3"},
        {kBroadcast, "&Search", "&Search"},
        {kRefresh, "&Reload", "&Reload"},
        {kOk, "&Start", "&Start"},
        {kDevices, "ignored", ""},
        {kLine, "ignored", ""},
        {4242, "nobody", ""},
    };
    for (const Row& row : rows) {
        dialog.SetControlText(row.id, row.written);
        EXPECT_EQ(dialog.ControlText(row.id), row.read) << row.id << " " << row.written.toStdString();
    }
    // What the statics show: the mnemonic of a label stays for Qt to draw;
    // a static that labels nothing shows its text plain.
    EXPECT_EQ(static_cast<QLabel*>(dialog.Control(kNameLabel))->text(), "&User:");
    // The label shows "3 & more" while ControlText still answers "3 && more": reading by id gives
    // the text as it was written, not what the widget displays.
    EXPECT_EQ(static_cast<QLabel*>(dialog.Control(kStatus))->text(), "3 & more");
    EXPECT_EQ(static_cast<QComboBox*>(dialog.Control(kModel))->currentIndex(), 1);
    // Writing a text to the check list moves its current row to the matching item, here "Hazel" at
    // row 1.
    EXPECT_EQ(dialog.CheckList(kFamilies)->currentRow(), 1);
}

TEST(DialogControls, EnableShowAndPlaceById) {
    RecordingDialog dialog;
    EXPECT_TRUE(dialog.IsControlEnabled(kName));
    dialog.EnableControl(kName, false);
    EXPECT_FALSE(dialog.IsControlEnabled(kName));
    EXPECT_FALSE(dialog.Control(kName)->isEnabled());
    // A control's own state, whatever the dialog's.
    dialog.setEnabled(false);
    // The widget's own isEnabled() would be false here, because Qt disables children along with
    // their parent. The accessor must look past that.
    EXPECT_TRUE(dialog.IsControlEnabled(kPassword));
    dialog.setEnabled(true);

    // Visible means shown with the dialog, before the dialog is.
    EXPECT_TRUE(dialog.IsControlVisible(kName));
    // The sample's kStatus starts hidden, so the calls below swap the two: it becomes visible and
    // kName hidden, both before the dialog is first shown.
    EXPECT_FALSE(dialog.IsControlVisible(kStatus));
    dialog.ShowControl(kStatus, true);
    dialog.ShowControl(kName, false);
    ShowActive(dialog);
    // Now that the dialog is on screen, Qt's isVisible() tells the real state: showing a parent
    // does not bring back a child that was hidden on purpose.
    EXPECT_TRUE(dialog.Control(kStatus)->isVisible());
    EXPECT_FALSE(dialog.Control(kName)->isVisible());
    EXPECT_FALSE(dialog.IsControlVisible(kName));

    dialog.SetControlGeometry(kOk, {20, 30, 80, 25});
    EXPECT_EQ(dialog.ControlGeometry(kOk), QRect(20, 30, 80, 25));
    // Only the size changes; the corner stays at 20, 30 from the call before.
    dialog.SetControlSize(kOk, {60, 20});
    EXPECT_EQ(dialog.ControlGeometry(kOk), QRect(20, 30, 60, 20));

    // Ids that no control has change nothing and read as nothing.
    dialog.EnableControl(4242, false);
    dialog.ShowControl(4242, true);
    dialog.SetControlSize(4242, {1, 1});
    EXPECT_FALSE(dialog.IsControlEnabled(4242));
    EXPECT_FALSE(dialog.IsControlVisible(4242));
    // An unknown id reads as the null rectangle.
    EXPECT_EQ(dialog.ControlGeometry(4242), QRect());
}

TEST(DialogControls, RadioButtonsFormOneSetFromOneGroupStyleToTheNext) {
    namespace style = ui::style;
    // A set runs from a control with the Group style up to the next one that has it. So 20 to 22
    // form the first set, closed by the check box 23, and 30 and 31 form the second, closed by the
    // OK button.
    const ui::DialogTemplate groups{
        300,
        "Radios",
        {160, 100},
        {
            {20, ControlKind::RadioButton, "A&1", {5, 5, 40, 10}, style::Group},
            {21, ControlKind::RadioButton, "A&2", {5, 17, 40, 10}},
            {22, ControlKind::RadioButton, "A&3", {5, 29, 40, 10}},
            {23, ControlKind::CheckBox, "&Check", {5, 41, 40, 10}, style::Group},
            {30, ControlKind::RadioButton, "B&1", {60, 5, 40, 10}, style::Group},
            {31, ControlKind::RadioButton, "B&2", {60, 17, 40, 10}},
            {1, ControlKind::DefaultPushButton, "OK", {100, 80, 40, 14}, style::Group},
        },
    };
    RecordingDialog dialog(groups);
    // CheckedRadio answers the offset from the first id of the range, or -1 when none is checked.
    // With 21 checked, the range from 20 gives 21 - 20 = 1; with 30 checked, the range from 30
    // gives 0.
    EXPECT_EQ(dialog.CheckedRadio(20, 22), -1);
    dialog.CheckRadio(20, 22, 21);
    dialog.CheckRadio(30, 31, 30);
    EXPECT_EQ(dialog.CheckedRadio(20, 22), 1);
    EXPECT_EQ(dialog.CheckedRadio(30, 31), 0);

    // Another of the same set takes the check; the other set keeps its own.
    dialog.SetChecked(22, true);
    EXPECT_FALSE(dialog.IsChecked(21));
    EXPECT_EQ(dialog.CheckedRadio(20, 22), 2);
    EXPECT_TRUE(dialog.IsChecked(30));

    // Unchecking the checked one, or checking none of the range, leaves the
    // set without a check.
    dialog.SetChecked(22, false);
    // In an exclusive Qt set, a plain setChecked(false) on the checked button has no effect, so
    // this shows that SetChecked can empty the set all the same.
    EXPECT_EQ(dialog.CheckedRadio(20, 22), -1);
    // 0 is no id between 30 and 31, so every button of the range loses its check. Neither this nor
    // the unchecking of 22 adds a command to the list compared below.
    dialog.CheckRadio(30, 31, 0);
    EXPECT_EQ(dialog.CheckedRadio(30, 31), -1);

    dialog.SetChecked(23, true);
    EXPECT_TRUE(dialog.IsChecked(23));
    dialog.SetChecked(23, false);
    EXPECT_FALSE(dialog.IsChecked(23));
    // The code's checks run the rules as the user's do: a check box on each
    // change, a radio button as it becomes checked (the one it unchecks is
    // part of that change).
    EXPECT_EQ(dialog.calls, (std::vector<std::string>{"command 21", "command 30", "command 22", "command 23",
                                                      "command 23"}));
    dialog.calls.clear();
    {
        // The hold lasts as long as this object, hence the inner block. The values still change
        // under it: 20 ends up checked and 23 unchecked, which is where the keyboard part starts.
        const RecordingDialog::RulesHeld held(dialog);
        dialog.CheckRadio(20, 22, 20);
        dialog.SetChecked(23, true);
        dialog.SetChecked(23, false);
    }
    // Looked at after the hold has ended, so commands that were merely put off until then would
    // show up here too.
    EXPECT_TRUE(dialog.calls.empty()) << "held while the values are filled in";

    // The user: the arrow keys move the check within a set, the space bar
    // toggles a check box; each is a command of the control.
    ShowActive(dialog);
    // Starts on the checked button. The Down key takes focus and check together to 21, and the
    // check that 20 loses is not reported as a command of its own.
    dialog.FocusControl(20);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(dialog.CheckedRadio(20, 22), 1);
    EXPECT_EQ(QApplication::focusWidget(), dialog.Control(21));
    dialog.FocusControl(23);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_TRUE(dialog.IsChecked(23));
    EXPECT_EQ(dialog.calls, (std::vector<std::string>{"command 21", "command 23"}));

    // Switch access and voice control toggle through the accessibility
    // interface, with no click.
    dialog.calls.clear();
    // Toggling changes the checked state without the button's clicked signal, so commands tied to
    // that signal alone would be missed. 23 was checked by the space bar and is unchecked here; 22
    // takes the check from 21.
    for (const int id : {23, 22}) {
        QAccessibleInterface* control = QAccessible::queryAccessibleInterface(dialog.Control(id));
        ASSERT_NE(control, nullptr);
        ASSERT_NE(control->actionInterface(), nullptr);
        control->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    }
    EXPECT_FALSE(dialog.IsChecked(23));
    EXPECT_EQ(dialog.CheckedRadio(20, 22), 2);
    EXPECT_EQ(dialog.calls, (std::vector<std::string>{"command 23", "command 22"}));
}

TEST(DialogControls, ListSelectionsAndCheckListChecksReachTheirHandlers) {
    RecordingDialog dialog;
    ui::ListView& devices = *dialog.List(kDevices);
    sample::ShowRows(devices, "Name", {"Lobby scanner", "Office MFP"});
    // AddItem and SetItemChecked are used from ui::CheckListBox. The cast is not checked at run
    // time and holds only while kFamilies is built as that class.
    auto* families = static_cast<ui::CheckListBox*>(dialog.CheckList(kFamilies));
    families->AddItem("Rowan");
    // With nothing selected before, this gives one report. Selecting row 1 next gives two, the old
    // row's deselection first. Each entry carries the control's id, which tells the list view's
    // reports (1015) from the check list's (1013).
    devices.SelectRow(0);
    devices.SelectRow(1);
    families->SetItemChecked(0, true);
    EXPECT_EQ(dialog.calls,
              (std::vector<std::string>{"list 1015 row 0 selected", "list 1015 row 0 deselected",
                                        "list 1015 row 1 selected", "check list 1013 row 0 checked"}));
}

}  // namespace
