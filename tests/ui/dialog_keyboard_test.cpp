// A dialog from the keyboard alone: Tab in template order, Enter, Escape,
// F1 wherever the focus is, mnemonics, and the window's close button.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWindow>

#include "sample_dialog.h"

namespace {

using namespace sample;
using Calls = std::vector<std::string>;

// Returns the control ids reached by each Tab press, in order; the starting control is not in the
// result, so a walk from kName begins with kPassword. The caller must have shown the dialog and
// given one of its controls the focus, because the focus widget is used unchecked. Passing
// Qt::ShiftModifier walks backwards.
std::vector<int> TabWalk(int steps, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    std::vector<int> visited;
    for (int i = 0; i < steps; ++i) {
        // The focus widget is looked up again on every step, since the press before has moved it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, modifiers);
        visited.push_back(QApplication::focusWidget()->property(ui::kControlIdProperty).toInt());
    }
    return visited;
}

TEST(DialogKeyboard, TabFollowsTheTemplateOrderOverTheControlsThatTakeTheFocus) {
    RecordingDialog dialog;
    ShowActive(dialog);
    dialog.FocusControl(kName);
    // Statics, the group box and the line take no focus; of a radio set only
    // the checked button is a stop; the port edit has NoTabStop.
    const std::vector<int> forward = {kPassword, kAddress, kModel, kVersion1, kBroadcast, kFamilies,
                                      kDevices,  kRefresh, kOk,    kCancel,   kHelp,      kName};
    // Twelve steps are one full round: the last wraps from kHelp to kName, which is where the
    // backward walk below then starts.
    EXPECT_EQ(TabWalk(12), forward);
    const std::vector<int> backward = {kHelp, kCancel, kOk};
    EXPECT_EQ(TabWalk(3, Qt::ShiftModifier), backward);

    // Disabled and hidden controls are passed over.
    dialog.EnableControl(kAddress, false);
    dialog.ShowControl(kModel, false);
    dialog.FocusControl(kPassword);
    // From kPassword the next stops would be kAddress, now disabled, and kModel, now hidden, so
    // one Tab lands on kVersion1.
    EXPECT_EQ(TabWalk(1), std::vector<int>{kVersion1});
    // Moving the focus, by Tab or by FocusControl, must not be recorded as a command.
    EXPECT_TRUE(dialog.calls.empty());
}

TEST(DialogKeyboard, EnterPressesTheDefaultButtonAndEscapeIsOnCancel) {
    struct Row {
        int focus;
        Qt::Key key;
        Calls calls;
        int result;
    };
    // Enter goes through a button, so its command is recorded before "ok" or "cancel"; Escape
    // records "cancel" with no command, even while kOk has the focus.
    const Row rows[] = {
        {kName, Qt::Key_Return, {"command 1", "ok"}, 1},
        {kAddress, Qt::Key_Enter, {"command 1", "ok"}, 1},
        {kDevices, Qt::Key_Return, {"command 1", "ok"}, 1},
        // A focused button is the one Enter presses.
        {kCancel, Qt::Key_Return, {"command 2", "cancel"}, 2},
        {kName, Qt::Key_Escape, {"cancel"}, 2},
        {kModel, Qt::Key_Escape, {"cancel"}, 2},
        {kOk, Qt::Key_Escape, {"cancel"}, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.focus);
        // Each key closes the dialog, so every row needs a new one.
        RecordingDialog dialog;
        ShowActive(dialog);
        dialog.FocusControl(row.focus);
        QTest::keyClick(QApplication::focusWidget(), row.key);
        EXPECT_EQ(dialog.calls, row.calls);
        EXPECT_EQ(dialog.result(), row.result);
        EXPECT_FALSE(dialog.isVisible());
    }
}

TEST(DialogKeyboard, F1IsOnHelpOnceWhicheverControlHasTheFocus) {
    // kPort is here although Tab passes it over: FocusControl can still put the focus there.
    const int focusable[] = {kName,     kPassword, kAddress, kModel, kVersion1, kBroadcast,
                             kFamilies, kDevices,  kRefresh, kPort,  kOk,       kCancel};
    RecordingDialog dialog;
    sample::ShowRows(*dialog.List(kDevices), "Name", {"Lobby scanner"});
    for (const int id : focusable) {
        SCOPED_TRACE(id);
        ShowActive(dialog);
        dialog.FocusControl(id);
        // Without this check, a control that refused the focus would let the row pass on the
        // strength of another one.
        ASSERT_EQ(QApplication::focusWidget(), dialog.Control(id));
        // Clearing first makes the comparison below exact for one key press: a second "help" would
        // fail it.
        dialog.calls.clear();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
        EXPECT_EQ(dialog.calls, Calls{"help"});
        EXPECT_TRUE(dialog.isVisible());
    }
    EXPECT_EQ(dialog.ControlText(kName), "");
}

TEST(DialogKeyboard, MnemonicsPressButtonsAndLabelsFocusTheirControl) {
    struct Row {
        Qt::Key letter;
        int focus;    // where the focus ends, 0 for anywhere
        Calls calls;  // what the dialog was told
    };
    const Row rows[] = {
        {Qt::Key_N, kName, {}},
        {Qt::Key_P, kPassword, {}},
        {Qt::Key_A, kAddress, {}},
        {Qt::Key_M, kModel, {}},
        {Qt::Key_F, kFamilies, {}},
        {Qt::Key_D, kDevices, {}},
        {Qt::Key_O, kPort, {}},
        // The group box passes the focus on to what it frames.
        {Qt::Key_V, kVersion1, {}},
        {Qt::Key_3, 0, {"command 1010"}},
        {Qt::Key_B, 0, {"command 1011"}},
        {Qt::Key_R, 0, {"command 1017"}},
        {Qt::Key_H, 0, {"command 9", "help"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(QKeySequence(row.letter).toString().toStdString());
        RecordingDialog dialog;
        ShowActive(dialog);
        // No row expects kCancel, so a mnemonic that did nothing can't pass as a focus move.
        dialog.FocusControl(kCancel);
        QTest::keyClick(&dialog, row.letter, Qt::AltModifier);
        if (row.focus != 0) {
            // Label rows are checked at once, without waiting, and their empty call list shows
            // that moving the focus gives no command.
            EXPECT_EQ(QApplication::focusWidget(), dialog.Control(row.focus));
        } else {
            // A button's mnemonic clicks it the way a press and release do.
            EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.calls.size() >= row.calls.size(); }));
        }
        EXPECT_EQ(dialog.calls, row.calls);
    }
    // One dialog takes both keys here, to check the state they leave and not just the calls.
    RecordingDialog dialog;
    ShowActive(dialog);
    QTest::keyClick(&dialog, Qt::Key_B, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.calls.empty(); }));
    EXPECT_TRUE(dialog.IsChecked(kBroadcast));
    QTest::keyClick(&dialog, Qt::Key_3, Qt::AltModifier);
    // The call from Alt+B is still in the list, so the one from Alt+3 makes two.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.calls.size() == 2; }));
    EXPECT_EQ(dialog.CheckedRadio(kVersion1, kVersion3), 1);
}

TEST(DialogKeyboard, TheCloseButtonIsOnCloseUnlessCloseIsDisabled) {
    RecordingDialog dialog;
    ShowActive(dialog);
    // Kept to compare later: a changed pointer would mean that the native window had been created
    // anew.
    QWindow* window = dialog.windowHandle();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowCloseButtonHint);

    dialog.SetCloseEnabled(false);
    EXPECT_FALSE(dialog.IsCloseEnabled());
    // The shown window takes the hint in place: no new window, never hidden.
    EXPECT_EQ(dialog.windowHandle(), window);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(window->flags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
    // Closing the QWindow, not the widget, sends the request in through the native window; while
    // close is disabled it must leave the dialog open and record nothing.
    window->close();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.calls.empty());

    dialog.SetCloseEnabled(true);
    EXPECT_TRUE(window->flags() & Qt::WindowCloseButtonHint);
    window->close();
    // Closing ends with the same result as Escape, 2, but "close" is recorded ahead of "cancel".
    EXPECT_EQ(dialog.calls, (Calls{"close", "cancel"}));
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), 2);
}

TEST(DialogKeyboard, CloseCanBeDisabledBeforeTheDialogIsShown) {
    RecordingDialog dialog;
    // Set before the dialog is first shown, so the choice has to carry over to the window that
    // showing it brings up.
    dialog.SetCloseEnabled(false);
    ShowActive(dialog);
    EXPECT_FALSE(dialog.windowHandle()->flags() & Qt::WindowCloseButtonHint);
    // Here the widget's own close() is called, and it must be refused in the same way.
    dialog.close();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.calls.empty());
}

}  // namespace
