// The controls of the framework that Qt has no exact match for: the address
// edit, the check list box and the mnemonic marks.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <functional>
#include <string>

#include "show_active.h"
#include "ui/check_list_box.h"
#include "ui/ip_address_edit.h"
#include "ui/mnemonic.h"

namespace {

// Puts the edit in `state`: its text with '|' where the cursor stands, or
// with "[...]" around the selection, the cursor at its end.
void Show(ui::IpAddressEdit& edit, QString state) {
    const int selectionStart = int(state.indexOf(u'['));
    if (selectionStart >= 0) {
        state.remove(selectionStart, 1);
        const int selectionEnd = int(state.indexOf(u']'));
        state.remove(selectionEnd, 1);
        edit.setText(state);
        edit.setSelection(selectionStart, selectionEnd - selectionStart);
        return;
    }
    const int cursor = int(state.indexOf(u'|'));
    state.remove(cursor, 1);
    edit.setText(state);
    edit.setCursorPosition(cursor);
}

// The edit's state written as Show() reads it.
std::string State(const ui::IpAddressEdit& edit) {
    QString state = edit.text();
    if (edit.hasSelectedText()) {
        state.insert(edit.selectionEnd(), u']');
        state.insert(edit.selectionStart(), u'[');
    } else {
        state.insert(edit.cursorPosition(), u'|');
    }
    return state.toStdString();
}

// Types `keys` one at a time; '\b' is the Backspace key.
void Type(ui::IpAddressEdit& edit, const char* keys) {
    for (const char* key = keys; *key != '\0'; ++key) {
        if (*key == '\b') {
            QTest::keyClick(&edit, Qt::Key_Backspace);
        } else {
            QTest::keyClick(&edit, *key);
        }
    }
}

// Opens the edit's context menu as the menu key does and picks its Paste.
void PasteFromContextMenu(ui::IpAddressEdit& edit) {
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(2, 2), edit.mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(&edit, &event);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QAction* paste = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->text().startsWith(QLineEdit::tr("&Paste"))) {
            paste = action;
        }
    }
    ASSERT_NE(paste, nullptr);
    paste->trigger();
    menu->close();
}

TEST(Mnemonic, TheMarksAreDroppedAndDoubledAmpersandsStayOne) {
    const std::pair<QString, QString> rows[] = {
        {"&OK", "OK"},      {"Save &as...", "Save as..."},
        {"R&&D", "R&D"},    {"&&&Next", "&Next"},
        {"end&", "end"},    {"", ""},
        {"plain", "plain"},
    };
    for (const auto& [marked, plain] : rows) {
        EXPECT_EQ(ui::WithoutMnemonic(marked), plain) << marked.toStdString();
    }
}

TEST(IpAddressEdit, TheUserCanTypeOnlyWhatCanBecomeAnAddress) {
    struct Row {
        const char* typed;
        QString shown;
    };
    const Row rows[] = {
        {"198.51.100.7", "198.51.100.7"},
        {"198.51.100.256", "198.51.100.25"},  // 256 is too large: the 6 is refused
        {"10.0.0.1.5", "10.0.0.15"},          // no fifth field
        {"1a2.b3", "12.3"},
        {"300", "30.0."},           // 30 cannot grow, so the second 0 starts the next field
        {"1.2.3.300", "1.2.3.30"},  // the last field has no next one: the 0 is refused
    };
    for (const Row& row : rows) {
        ui::IpAddressEdit edit;
        QTest::keyClicks(&edit, row.typed);
        EXPECT_EQ(edit.text(), row.shown) << row.typed;
    }
}

TEST(IpAddressEdit, TheAddressReadsWithBlankFieldsAsZeroAndEmptyWhenAllAreBlank) {
    struct Row {
        QString text;
        QString address;
        int filled;
    };
    const Row rows[] = {
        {"", "", 0},
        {"...", "", 0},
        {"198.51.100.7", "198.51.100.7", 4},
        {"10.0", "10.0.0.0", 2},
        {"10..5.1", "10.0.5.1", 3},
    };
    for (const Row& row : rows) {
        ui::IpAddressEdit edit;
        edit.setText(row.text);
        EXPECT_EQ(edit.Text(), row.address) << row.text.toStdString();
        EXPECT_EQ(edit.FilledFieldCount(), row.filled) << row.text.toStdString();
        EXPECT_EQ(edit.IsBlank(), row.filled == 0) << row.text.toStdString();
    }
}

TEST(IpAddressEdit, SetTextTakesOnlyWholeAddresses) {
    ui::IpAddressEdit edit;
    edit.SetText("203.0.113.255");
    EXPECT_EQ(edit.Text(), "203.0.113.255");
    for (const char* notAnAddress : {"203.0.113", "203.0.113.256", "a.b.c.d", " 1.2.3.4", "1.2.3.4.5"}) {
        edit.SetText("203.0.113.1");
        edit.SetText(notAnAddress);
        EXPECT_TRUE(edit.IsBlank()) << notAnAddress;
    }
}

TEST(IpAddressEdit, TypingGoesFromFieldToFieldAsInFourSeparateFields) {
    struct Row {
        const char* start;
        const char* typed;
        const char* shown;
    };
    const Row rows[] = {
        // A completed field gets its dot, and a dot typed after it adds none.
        {"|", "192.168.1.20", "192.168.1.20|"},
        {"|", "19216812", "192.168.12|"},
        {"|", "2625", "26.25|"},         // 26 cannot grow; 25 can still become 250-255
        {"|", "3031", "30.31.|"},        // 3 can still become 30-39; 30 cannot grow
        {"|", "0002556", "0.0.0.255|"},  // the last field gets no dot and no fourth digit
        {"|", "192\b\b3", "193.|"},      // the added dot is deleted like any other
        // A dot never leaves a field empty, and steps over the dot at the cursor.
        {"|", "10..5", "10.5|"},
        {"|", ".1", "1|"},
        {"192|.168.1.2", ".", "192.|168.1.2"},
        {"1.2|.3", "..", "1.2.|3"},
        {"12|3", ".", "12.|3"},
        // A full field passes a digit on to the next field if that one can take it.
        {"192|..1.2", "5", "192.5|.1.2"},
        {"192|.168.1.2", "5", "192|.168.1.2"},
        {"192|", "1", "192.1|"},
        {"25|.1", "6", "25|.1"},  // 25 is not full: 256 is just refused
        // A field completed before its end or before a dot gets no new dot.
        {"19|.1", "2", "192|.1"},
        {"1|5", "2", "12|5"},
        // What is typed replaces the selection.
        {"192.[168].1.2", "10", "192.10|.1.2"},
        // Backspace at the start of a field steps back over the dot.
        {"192.|168", "\b", "192|.168"},
        {"192.|168", "\b\b", "19|.168"},
        {"192.|", "\b", "192|"},
        {"1.|.3", "\b", "1|.3"},
        {"192.1|68", "\b", "192.|68"},
    };
    for (const Row& row : rows) {
        ui::IpAddressEdit edit;
        Show(edit, row.start);
        Type(edit, row.typed);
        EXPECT_EQ(State(edit), row.shown) << row.start << " typed " << row.typed;
    }
}

TEST(IpAddressEdit, APastedWholeAddressReplacesTheContentsAndOtherTextIsInsertedIfItCanBe) {
    struct Row {
        const char* start;
        const char* clipboard;
        const char* shown;
    };
    const Row rows[] = {
        {"19|2.1", " 10.1.2.3 ", "10.1.2.3|"},
        {"1[92.1]", "10.1.2.3\n", "10.1.2.3|"},
        {"1.2.3.4|", "10.20.30.40", "10.20.30.40|"},
        {"1.2.3.4|", "300.1.2.3", "1.2.3.4|"},
        {"|", "1.2.3", "1.2.3|"},
        {"|", " 1.2.3 ", "|"},  // only a whole address is trimmed
        {"|", "abc", "|"},
        {"1|", ".3", "1.3|"},
        {"|", "1.", "1.|"},
    };
    const std::pair<const char*, std::function<void(ui::IpAddressEdit&)>> ways[] = {
        {"Ctrl+V", [](ui::IpAddressEdit& edit) { QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier); }},
        {"Shift+Insert",
         [](ui::IpAddressEdit& edit) { QTest::keyClick(&edit, Qt::Key_Insert, Qt::ShiftModifier); }},
        {"paste()", [](ui::IpAddressEdit& edit) { edit.paste(); }},
        {"context menu", PasteFromContextMenu},
    };
    for (const auto& [way, paste] : ways) {
        for (const Row& row : rows) {
            ui::IpAddressEdit edit;
            Show(edit, row.start);
            const QString before = edit.text();
            QApplication::clipboard()->setText(row.clipboard);
            paste(edit);
            EXPECT_EQ(State(edit), row.shown) << way << " of \"" << row.clipboard << "\" into " << row.start;
            edit.undo();
            EXPECT_EQ(edit.text(), before) << way << " of \"" << row.clipboard << "\" undone";
        }
    }
}

TEST(CheckListBox, EveryItemHasACheckBoxHoweverItWasAdded) {
    ui::CheckListBox list;
    list.addItem("added as text");
    list.addItems({"one", "two"});
    list.insertItem(0, new QListWidgetItem("inserted"));
    EXPECT_EQ(list.AddItem("checked", true), 4);
    for (int row = 0; row < list.count(); ++row) {
        EXPECT_TRUE(list.item(row)->flags() & Qt::ItemIsUserCheckable) << row;
        EXPECT_EQ(list.IsItemChecked(row), row == 4) << row;
    }
}

TEST(CheckListBox, TheSpaceBarTogglesTheCurrentItemAndOnlyChecksAreReported) {
    ui::CheckListBox list;
    std::vector<std::string> reports;
    QObject::connect(&list, &ui::CheckListBox::ItemCheckChanged, [&](int row, bool checked) {
        reports.push_back("row " + std::to_string(row) + (checked ? " checked" : " unchecked"));
    });
    list.AddItem("Rowan", true);
    list.AddItem("Hazel");
    list.addItem("Aspen");
    EXPECT_TRUE(reports.empty());

    sample::ShowActive(list);
    list.setFocus();
    list.setCurrentRow(1);
    QTest::keyClick(&list, Qt::Key_Space);
    EXPECT_TRUE(list.IsItemChecked(1));
    list.item(1)->setText("Hazel family");
    list.SetItemChecked(0, false);
    list.SetItemChecked(0, false);
    EXPECT_EQ(reports, (std::vector<std::string>{"row 1 checked", "row 0 unchecked"}));
}

}  // namespace
