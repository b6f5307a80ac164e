// The controls of the framework that Qt has no exact match for: the address
// edit, the check list box and the mnemonic marks.
#include <QTest>
#include <gtest/gtest.h>

#include "show_active.h"
#include "ui/check_list_box.h"
#include "ui/ip_address_edit.h"
#include "ui/mnemonic.h"

namespace {

TEST(Mnemonic, TheMarksAreDroppedAndDoubledAmpersandsStayOne) {
    const std::pair<QString, QString> rows[] = {
        {"&OK", "OK"}, {"Save &as...", "Save as..."}, {"R&&D", "R&D"}, {"&&&Next", "&Next"},
        {"end&", "end"}, {"", ""}, {"plain", "plain"},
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
        {"10.0.0.1.5", "10.0.0.15"},           // no fifth field
        {"1a2.b3", "12.3"},
        {"300", "30"},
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
