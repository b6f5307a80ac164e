// The report list: columns and rows, the selection and its reports, the
// keyboard, small images, and the table a screen reader reads.
#include "ui/list_view.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QColor>
#include <QHeaderView>
#include <QPixmap>
#include <QTest>

#include "show_active.h"

namespace {

using Calls = std::vector<std::string>;

// What the list reported of its selection.
class SelectionRecorder {
public:
    explicit SelectionRecorder(ui::ListView& list) {
        // The handler keeps a pointer to this recorder, so a copy of it would not receive any
        // further calls.
        QObject::connect(&list, &ui::ListView::RowSelectionChanged, [this](int row, bool selected) {
            calls.push_back("row " + std::to_string(row) + (selected ? " selected" : " deselected"));
        });
    }
    Calls calls;
};

void AddColumns(ui::ListView& list) {
    list.InsertColumn(0, "Name", 120);
    list.InsertColumn(1, "Address", 90);
    list.InsertColumn(2, "Model", 70);
}

// The rows are numbered 0 to 3 in this order. The tests below refer to them by these numbers.
void AddDevices(ui::ListView& list) {
    list.AddRow({"Lobby scanner", "198.51.100.2", "Rowan 2400"});
    list.AddRow({"Office MFP", "198.51.100.3", "Hazel 1430"});
    list.AddRow({"Archive scanner", "198.51.100.5", "Rowan 2650"});
    list.AddRow({"Studio MFP", "198.51.100.8", "Hazel 1480"});
}

TEST(ListView, ColumnsGoWhereTheyAreInsertedWithTheirWidths) {
    ui::ListView list;
    EXPECT_EQ(list.InsertColumn(0, "Name", 120), 0);
    EXPECT_EQ(list.InsertColumn(7, "Model", 70), 1);  // past the end: appended
    // Pushes "Model" from 1 to 2. Its heading and its width of 70 have to move along with it, as
    // the loop below checks.
    EXPECT_EQ(list.InsertColumn(1, "Address", 90), 1);
    ASSERT_EQ(list.ColumnCount(), 3);
    const QString headings[] = {"Name", "Address", "Model"};
    const int widths[] = {120, 90, 70};
    for (int column = 0; column < 3; ++column) {
        EXPECT_EQ(list.horizontalHeaderItem(column)->text(), headings[column]);
        EXPECT_EQ(list.columnWidth(column), widths[column]);
    }
}

TEST(ListView, RowsHoldTheirCellsUntilDeleted) {
    ui::ListView list;
    AddColumns(list);
    EXPECT_EQ(list.AddRow({"Lobby scanner", "198.51.100.2", "Rowan 2400"}), 0);
    EXPECT_EQ(list.AddRow({"Office MFP"}), 1);  // missing cells stay empty
    // The table has three columns, so the fourth text is dropped. Asking for it further down gives
    // an empty string.
    EXPECT_EQ(list.AddRow({"Archive scanner", "198.51.100.5", "Rowan 2650", "extra"}), 2);
    EXPECT_EQ(list.RowCount(), 3);
    EXPECT_EQ(list.ItemText(0, 1), "198.51.100.2");
    EXPECT_EQ(list.ItemText(1, 2), "");
    EXPECT_EQ(list.ItemText(2, 2), "Rowan 2650");
    EXPECT_EQ(list.ItemText(2, 3), "");
    // A row that does not exist reads as empty too, and is not an error.
    EXPECT_EQ(list.ItemText(9, 0), "");
    list.SetItemText(1, 2, "Hazel 1430");
    EXPECT_EQ(list.ItemText(1, 2), "Hazel 1430");
    // The user cannot edit a cell.
    EXPECT_FALSE(list.item(1, 2)->flags() & Qt::ItemIsEditable);

    // The rows below move up, so what was row 1 is now row 0.
    list.DeleteRow(0);
    EXPECT_EQ(list.RowCount(), 2);
    EXPECT_EQ(list.ItemText(0, 0), "Office MFP");
    // Only two rows are left, so row 5 does not exist and the call changes nothing.
    list.DeleteRow(5);
    EXPECT_EQ(list.RowCount(), 2);
    list.DeleteAllRows();
    EXPECT_EQ(list.RowCount(), 0);
    // Deleting all rows keeps the columns and their headings.
    EXPECT_EQ(list.ColumnCount(), 3);
}

TEST(ListView, DeletingSeveralRowsTakesExactlyThoseGiven) {
    struct Case {
        const char* name;
        // The numbers mean the rows as they stood before the call, whatever order they are given
        // in. For {3, 0, 3} rows 0 and 3 go and rows 1 and 2 stay. Taking row 0 out first and then
        // row 3 would miss "Studio MFP", which would have moved up to row 2 by then.
        QList<int> rows;
        std::vector<std::string> left;
    };
    const Case cases[] = {
        {"none", {}, {"Lobby scanner", "Office MFP", "Archive scanner", "Studio MFP"}},
        {"neighbours", {1, 2}, {"Lobby scanner", "Studio MFP"}},
        {"apart, in any order, one twice", {3, 0, 3}, {"Office MFP", "Archive scanner"}},
        {"all", {0, 1, 2, 3}, {}},
        {"out of range ones are skipped", {-1, 3, 4, 9}, {"Lobby scanner", "Office MFP", "Archive scanner"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::ListView list;
        AddColumns(list);
        AddDevices(list);
        list.DeleteRows(c.rows);
        std::vector<std::string> left;
        // What is left is compared by name and in order, so a wrong row taken out shows even when
        // the count is right.
        for (int row = 0; row < list.RowCount(); ++row) left.push_back(list.ItemText(row, 0).toStdString());
        EXPECT_EQ(left, c.left);
    }
}

// A row's data stays with its row when rows before it go, and rows given no
// data have none.
TEST(ListView, RowDataMovesWithItsRow) {
    ui::ListView list;
    AddColumns(list);
    list.AddRows({{"Lobby scanner"}, {"Office MFP"}, {"Archive scanner"}}, -1, {QVariant(10), QVariant(20)});
    list.DeleteRows({0});
    ASSERT_EQ(list.RowCount(), 2);
    EXPECT_EQ(list.ItemText(0, 0), "Office MFP");
    EXPECT_EQ(list.RowData(0), QVariant(20));
    EXPECT_FALSE(list.RowData(1).isValid());
    EXPECT_FALSE(list.RowData(5).isValid()) << "past the end";
}

// A screen reader hears of a change to the table from the model's signals:
// a batch of rows is one insertion and one change, not one per cell.
TEST(ListView, ABatchOfRowsIsAnnouncedOnce) {
    ui::ListView list;
    AddColumns(list);
    AddDevices(list);
    // The handlers are connected after the first four rows went in, so only the batch is heard.
    Calls heard;
    QObject::connect(
        list.model(), &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int first, int last) {
            heard.push_back("rows " + std::to_string(first) + "-" + std::to_string(last) + " inserted");
        });
    QObject::connect(list.model(), &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                         heard.push_back("cells " + std::to_string(topLeft.row()) + "," +
                                         std::to_string(topLeft.column()) + " to " +
                                         std::to_string(bottomRight.row()) + "," +
                                         std::to_string(bottomRight.column()) + " changed");
                     });
    QList<QStringList> rows;
    for (int i = 0; i < 50; ++i) rows.append({QString("Device %1").arg(i), "198.51.100.9", "Hazel 1430"});
    // The result is the number of the first new row. With 4 rows there already, the 50 new ones
    // take 4 to 53, and the one change reported covers all three columns, 0 to 2.
    EXPECT_EQ(list.AddRows(rows, 0), 4);
    EXPECT_EQ(heard, (Calls{"rows 4-53 inserted", "cells 4,0 to 53,2 changed"}));
    ASSERT_EQ(list.RowCount(), 54);
    EXPECT_EQ(list.ItemText(53, 0), "Device 49");
    EXPECT_EQ(list.ItemText(4, 2), "Hazel 1430");
    // An empty batch adds nothing and returns the number that the next row would get.
    EXPECT_EQ(list.AddRows({}), 54);
}

TEST(ListView, AMovedSelectionReportsTheOldRowThenTheNew) {
    ui::ListView list;
    // Connected before the rows are added, so the first check below also shows that adding rows
    // reports no selection.
    SelectionRecorder recorder(list);
    AddColumns(list);
    AddDevices(list);
    EXPECT_EQ(list.SelectedRow(), -1);

    list.SelectRow(1);
    EXPECT_EQ(recorder.calls, Calls{"row 1 selected"});
    recorder.calls.clear();
    list.SelectRow(3);
    // The order matters to a listener that keeps the current row: the old row is given up before
    // the new one is taken.
    EXPECT_EQ(recorder.calls, (Calls{"row 1 deselected", "row 3 selected"}));
    EXPECT_EQ(list.SelectedRow(), 3);
    EXPECT_EQ(list.SelectedCount(), 1);

    // The keyboard moves the one selection.
    sample::ShowActive(list);
    list.setFocus(Qt::TabFocusReason);
    // Emptied after the focus has been set, so that only what the key causes is compared.
    recorder.calls.clear();
    // The key goes to the widget that really has the focus, as it would for a user.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_EQ(recorder.calls, (Calls{"row 3 deselected", "row 2 selected"}));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
    EXPECT_EQ(list.SelectedRow(), 3);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
    EXPECT_EQ(list.SelectedRow(), 0);
    // With Shift the Down key would extend a selection of several rows. Here the one selection
    // just moves from row 0 to row 1.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(list.SelectedCount(), 1);
    EXPECT_EQ(list.SelectedRow(), 1);

    recorder.calls.clear();
    // Minus one takes the selection away, and it is also what SelectedRow returns when there is
    // none.
    list.SelectRow(-1);
    EXPECT_EQ(recorder.calls, Calls{"row 1 deselected"});
    EXPECT_EQ(list.SelectedRow(), -1);
    EXPECT_EQ(list.SelectedCount(), 0);
}

TEST(ListView, AListWithoutSingleSelectionTakesSeveralRows) {
    ui::ListView list;
    AddColumns(list);
    AddDevices(list);
    list.SetSingleSelection(false);
    list.SelectRow(2);
    // Adds row 0 without clearing row 2, as a click with Control held would.
    list.selectionModel()->select(list.model()->index(0, 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_EQ(list.SelectedCount(), 2);
    // Of several selected rows the topmost is returned, not the one selected first.
    EXPECT_EQ(list.SelectedRow(), 0);
}

// Reads one pixel near the middle of the 8 by 8 icon, which is enough because the test images are
// of a single colour.
QRgb ColourOfIcon(const ui::ListView& list, int row) {
    return list.item(row, 0)->icon().pixmap(QSize(8, 8)).toImage().pixel(4, 4);
}

TEST(ListView, RowsShowTheSmallImageTheyName) {
    QPixmap red(8, 8);
    red.fill(Qt::red);
    QPixmap blue(8, 8);
    blue.fill(Qt::blue);
    ui::ListView list;
    AddColumns(list);
    // The row names image 1 before there are any images. It must still turn blue once they are
    // set, so the number has to be kept with the row.
    list.AddRow({"before the images"}, 1);
    list.SetSmallImages({red, blue});
    list.AddRow({"red"}, 0);
    list.AddRow({"none"}, -1);
    // With two images only 0 and 1 exist, so 2 gives no icon, just as -1 does.
    list.AddRow({"out of range"}, 2);
    EXPECT_EQ(ColourOfIcon(list, 0), QColor(Qt::blue).rgb());
    EXPECT_EQ(ColourOfIcon(list, 1), QColor(Qt::red).rgb());
    EXPECT_TRUE(list.item(2, 0)->icon().isNull());
    EXPECT_TRUE(list.item(3, 0)->icon().isNull());
    // The icon size is taken from the images given, so they are not scaled.
    EXPECT_EQ(list.iconSize(), QSize(8, 8));
}

TEST(ListView, AScreenReaderReadsATableOfNamedCellsUnderItsHeadings) {
    ui::ListView list;
    AddColumns(list);
    AddDevices(list);
    list.SelectRow(2);

    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&list);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Table);
    QAccessibleTableInterface* table = accessible->tableInterface();
    ASSERT_NE(table, nullptr);
    // The headings are not counted as a row. They are read through the column descriptions
    // instead.
    EXPECT_EQ(table->rowCount(), 4);
    EXPECT_EQ(table->columnCount(), 3);
    EXPECT_EQ(table->columnDescription(0), "Name");
    EXPECT_EQ(table->columnDescription(2), "Model");
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 3; ++column) {
            QAccessibleInterface* cell = table->cellAt(row, column);
            ASSERT_NE(cell, nullptr);
            // Each cell is named by its own text, so a reader can speak any cell and not just the
            // first of a row.
            EXPECT_EQ(cell->text(QAccessible::Name), list.ItemText(row, column)) << row << "," << column;
        }
    }
    EXPECT_EQ(table->selectedRows(), QList<int>{2});
    // The whole row is selected and not just its first cell, so the cell in column 1 reports it as
    // well.
    EXPECT_TRUE(table->cellAt(2, 1)->state().selected);
}

}  // namespace
