// The device list as the dialog shows it: the session's rows through their
// table model in the report list: insertion and removal as the view and a
// screen reader hear of them, the selection across removals, the keyboard,
// the rows' image, the table a screen reader reads, and the shown texts.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QColor>
#include <QHeaderView>
#include <QPixmap>
#include <QTest>
#include <string>
#include <vector>

#include "discovery/device_list.h"
#include "show_active.h"
#include "ui/device_list_model.h"
#include "ui/list_view.h"

namespace {

using Calls = std::vector<std::string>;

// What the list reported of its selection.
class SelectionRecorder {
public:
    // The handler captures this recorder's address, so a recorder must not be copied or moved
    // while the list can still report. Changes made before it is constructed are not recorded,
    // which lets a test set up a starting selection first and watch only what follows.
    explicit SelectionRecorder(ui::ListView& list) {
        QObject::connect(&list, &ui::ListView::RowSelectionChanged, [this](int row, bool selected) {
            calls.push_back("row " + std::to_string(row) + (selected ? " selected" : " deselected"));
        });
    }
    // Reports in the order they arrived. Tests clear it between steps, so that each expectation
    // covers one step alone.
    Calls calls;
};

// The shown version text follows from `version`: V3 gives "V3", any other value "V1/V2". Location
// and model are the same for every device, so tests tell rows apart by name.
discovery::DiscoveredDevice Device(const std::string& name, const std::string& address,
                                   snmp::SnmpVersion version = snmp::SnmpVersion::V1) {
    discovery::DiscoveredDevice device;
    device.name = name;
    device.address = address;
    device.snmpVersion = version == snmp::SnmpVersion::V3 ? "V3" : "V1/V2";
    device.location = "Floor 2";
    device.model = "Hazel 1430";
    device.answeredVersion = version;
    return device;
}

// A list of four devices in a view.
struct ShownList {
    // The tests count on this order: Lobby scanner is row 0, Office MFP row 1, Archive scanner row
    // 2 and Studio MFP row 3.
    ShownList() {
        model.SetHeadings({"Name", "Address", "Version", "Location", "Model"});
        model.Append({Device("Lobby scanner", "198.51.100.2"), Device("Office MFP", "198.51.100.3"),
                      Device("Archive scanner", "198.51.100.5"), Device("Studio MFP", "198.51.100.8")});
        list.setModel(&model);
    }
    // The order of these members matters. The model works on `rows` and the list shows the model,
    // so they are built in this order and destroyed in reverse: the view goes first and the rows
    // last.
    discovery::DeviceList rows;
    ui::DeviceListModel model{rows};
    ui::ListView list;
};

TEST(DeviceListView, ABatchOfRowsIsAnnouncedOnce) {
    ShownList shown;
    Calls heard;
    // Adds one entry per signal, not per row, so a model that announced its rows one by one would
    // leave 50 entries here instead of one.
    QObject::connect(&shown.model, &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex&, int first, int last) {
                         heard.push_back("rows " + std::to_string(first) + "-" + std::to_string(last));
                     });
    std::vector<discovery::DiscoveredDevice> batch;
    for (int i = 0; i < 50; ++i) batch.push_back(Device("Device " + std::to_string(i), "198.51.100.9"));
    // Append takes the batch over and answers the id of its first row. With 4 rows already listed,
    // the 50 new ones take rows 4 to 4 + 50 - 1 = 53, and RowOf turns the id back into row 4.
    const discovery::RowId first = shown.model.Append(std::move(batch));
    EXPECT_EQ(heard, Calls{"rows 4-53"});
    ASSERT_EQ(shown.list.RowCount(), 54);
    EXPECT_EQ(shown.model.RowOf(first), 4);
    EXPECT_EQ(shown.list.ItemText(53, 0), "Device 49");
    EXPECT_EQ(shown.list.ItemText(4, 4), "Hazel 1430");
    // An empty batch has no first row to name, so the answer is 0.
    EXPECT_EQ(shown.model.Append({}), 0u);
}

// Removal keeps the other rows in order and the selection on its row,
// whether the removed rows lie together (removed as such) or scattered over
// many runs (one reset of the model).
TEST(DeviceListView, RemovalKeepsTheOrderAndTheSelectionOfTheRowsLeft) {
    // `removed` is asked about a device's original index, the number in its name, not about the
    // row it has at the moment. `selected` must be an index that `removed` refuses.
    struct Case {
        const char* name;
        int rows;
        bool (*removed)(int index);
        int selected;  // a row that stays
    };
    // Worked through: the first case drops 10 to 19, so device 25 moves to row 15. The second
    // drops 3, 13 and 23, three runs of one row, and 25 moves to row 22. The third drops 100 runs
    // of two rows, and 150 moves to row 50.
    const Case cases[] = {
        {"one run", 30, [](int i) { return i >= 10 && i < 20; }, 25},
        {"a few runs", 30, [](int i) { return i % 10 == 3; }, 25},
        {"runs all over the list", 300, [](int i) { return i % 3 != 0; }, 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        discovery::DeviceList rows;
        ui::DeviceListModel model(rows);
        std::vector<discovery::DiscoveredDevice> devices;
        for (int i = 0; i < c.rows; ++i)
            devices.push_back(Device("Device " + std::to_string(i), "192.0.2.1"));
        model.Append(std::move(devices));
        ui::ListView list;
        list.setModel(&model);
        // Selected before the recorder exists, so that this first selection does not count among
        // the calls expected to be empty at the end.
        list.SelectRow(c.selected);
        SelectionRecorder recorder(list);

        // substr(7) skips "Device " and leaves the number. Reading it from the name keeps the
        // predicate right however the rows shift during the removal.
        model.RemoveIf([&](const discovery::ListedDevice& row) {
            return c.removed(std::stoi(row.device.name.substr(7)));
        });

        std::vector<std::string> expected;
        for (int i = 0; i < c.rows; ++i)
            if (!c.removed(i)) expected.push_back("Device " + std::to_string(i));
        ASSERT_EQ(list.RowCount(), static_cast<int>(expected.size()));
        for (int row = 0; row < list.RowCount(); ++row)
            EXPECT_EQ(list.ItemText(row, 0).toStdString(), expected[static_cast<size_t>(row)]);
        // The selection is looked up by name, since its row number changes. The current index is
        // checked as well: it is separate from the selection in Qt, and the arrow keys start from
        // it.
        const std::string selectedName = "Device " + std::to_string(c.selected);
        ASSERT_EQ(list.SelectedCount(), 1);
        EXPECT_EQ(list.ItemText(list.SelectedRow(), 0).toStdString(), selectedName);
        EXPECT_EQ(list.ItemText(list.currentIndex().row(), 0).toStdString(), selectedName);
        // The selected row stayed selected: nobody is told it changed.
        EXPECT_EQ(recorder.calls, Calls{});
    }
}

// (Where the removed rows lie together, the view may go on to select the
// row that took the current one's place; it says so.)
TEST(DeviceListView, RemovingTheSelectedRowReportsItsDeselection) {
    // One run removes row 1 alone. Scattered also removes the 20 odd-numbered "More" devices, at
    // rows 5, 7 and so on up to 43, which makes 21 separate runs.
    for (const bool scattered : {false, true}) {
        SCOPED_TRACE(scattered ? "scattered" : "one run");
        ShownList shown;
        std::vector<discovery::DiscoveredDevice> more;
        for (int i = 0; i < 40; ++i) more.push_back(Device("More " + std::to_string(i), "192.0.2.9"));
        shown.model.Append(std::move(more));
        shown.list.SelectRow(1);
        SelectionRecorder recorder(shown.list);
        // The prefix test has to come before std::stoi, which throws on text without a number, as
        // the first four names would give. substr(5) skips "More ".
        shown.model.RemoveIf([&](const discovery::ListedDevice& row) {
            if (row.device.name == "Office MFP") return true;
            return scattered && row.device.name.starts_with("More ") &&
                   std::stoi(row.device.name.substr(5)) % 2;
        });
        // Stops the test here if nothing was reported, because front() on an empty vector is
        // undefined. Only the first report is fixed; others may follow it.
        ASSERT_FALSE(recorder.calls.empty());
        EXPECT_EQ(recorder.calls.front(), "row 1 deselected");
        for (int row = 0; row < shown.list.RowCount(); ++row)
            EXPECT_NE(shown.list.ItemText(row, 0), "Office MFP");
    }
}

TEST(DeviceListView, AMovedSelectionReportsTheOldRowThenTheNew) {
    ShownList shown;
    ui::ListView& list = shown.list;
    SelectionRecorder recorder(list);
    EXPECT_EQ(list.SelectedRow(), -1);

    list.SelectRow(1);
    // Nothing was selected before, so there is no deselection to report first.
    EXPECT_EQ(recorder.calls, Calls{"row 1 selected"});
    recorder.calls.clear();
    list.SelectRow(3);
    EXPECT_EQ(recorder.calls, (Calls{"row 1 deselected", "row 3 selected"}));
    EXPECT_EQ(list.SelectedRow(), 3);
    EXPECT_EQ(list.SelectedCount(), 1);

    // The keyboard moves the one selection.
    sample::ShowActive(list);
    // Key presses go to the application's focus widget, which is null unless a window is active,
    // so the list is shown and activated before it takes the focus.
    list.setFocus(Qt::TabFocusReason);
    recorder.calls.clear();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_EQ(recorder.calls, (Calls{"row 3 deselected", "row 2 selected"}));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
    EXPECT_EQ(list.SelectedRow(), 3);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
    EXPECT_EQ(list.SelectedRow(), 0);
    // In a list that takes several rows, Shift+Down would extend the selection to rows 0 and 1.
    // Here it moves the one selection from 0 to 1.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(list.SelectedCount(), 1);
    EXPECT_EQ(list.SelectedRow(), 1);

    recorder.calls.clear();
    // Row -1 clears the selection: the old row is reported and no new one follows.
    list.SelectRow(-1);
    EXPECT_EQ(recorder.calls, Calls{"row 1 deselected"});
    EXPECT_EQ(list.SelectedRow(), -1);
    EXPECT_EQ(list.SelectedCount(), 0);
}

TEST(DeviceListView, AListWithoutSingleSelectionTakesSeveralRows) {
    ShownList shown;
    shown.list.SetSingleSelection(false);
    shown.list.SelectRow(2);
    // Select without a Clear flag adds row 0 to row 2 instead of replacing it. SelectedRow then
    // answers 0, the upper of the two, although it was selected last.
    shown.list.selectionModel()->select(shown.model.index(0, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_EQ(shown.list.SelectedCount(), 2);
    EXPECT_EQ(shown.list.SelectedRow(), 0);
}

TEST(DeviceListView, EveryRowShowsTheImageBeforeItsName) {
    ShownList shown;
    QPixmap blue(8, 8);
    blue.fill(Qt::blue);
    shown.model.SetRowIcon(QIcon(blue));
    shown.list.SetImageSize(blue.size());
    for (int row = 0; row < shown.list.RowCount(); ++row) {
        const QIcon icon = shown.model.index(row, 0).data(Qt::DecorationRole).value<QIcon>();
        // The icon is asked for at the pixmap's own 8 by 8 size, and one pixel near the middle
        // stands for the picture. The address column must offer no decoration at all, or the image
        // would show twice in a row.
        EXPECT_EQ(icon.pixmap(QSize(8, 8)).toImage().pixel(4, 4), QColor(Qt::blue).rgb());
        EXPECT_FALSE(shown.model.index(row, 1).data(Qt::DecorationRole).isValid());
    }
    EXPECT_EQ(shown.list.iconSize(), QSize(8, 8));
}

TEST(DeviceListView, AScreenReaderReadsATableOfNamedCellsUnderItsHeadings) {
    ShownList shown;
    ui::ListView& list = shown.list;
    // Selected up front so that the selection can be read back through the accessibility interface
    // below, both as a row and as the state of a cell in another column.
    list.SelectRow(2);

    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&list);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Table);
    QAccessibleTableInterface* table = accessible->tableInterface();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rowCount(), 4);
    EXPECT_EQ(table->columnCount(), 5);
    EXPECT_EQ(table->columnDescription(0), "Name");
    EXPECT_EQ(table->columnDescription(4), "Model");
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 5; ++column) {
            QAccessibleInterface* cell = table->cellAt(row, column);
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(cell->text(QAccessible::Name), list.ItemText(row, column)) << row << "," << column;
        }
    }
    EXPECT_EQ(table->selectedRows(), QList<int>{2});
    EXPECT_TRUE(table->cellAt(2, 1)->state().selected);
}

// A device's name or location with bidirectional controls (U+202E turns
// what follows around) shows them as U+FFFD, on the screen and to a screen
// reader; the row keeps the text as the device gave it, which is what is
// stored.
TEST(DeviceListView, BidirectionalControlsInADevicesTextsShowAsReplacementCharacters) {
    ShownList shown;
    const std::string reversing = "Hall \u202Ecod.exe";
    discovery::DiscoveredDevice device = Device(reversing, "192.0.2.7");
    // Each control is replaced by one U+FFFD, so the opening U+2067 and the closing U+2069 both
    // leave a mark and the rest of the text keeps its place.
    device.location = "\u2067Lab\u2069 2";
    shown.model.Append({device});
    const int row = shown.list.RowCount() - 1;
    EXPECT_EQ(shown.list.ItemText(row, 0), QString::fromUtf8("Hall \uFFFDcod.exe"));
    EXPECT_EQ(shown.list.ItemText(row, 3), QString::fromUtf8("\uFFFDLab\uFFFD 2"));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&shown.list);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->tableInterface()->cellAt(row, 0)->text(QAccessible::Name),
              QString::fromUtf8("Hall \uFFFDcod.exe"));
    // Reads the session's own row, past the model: the replacement happens on the way to the view
    // and must not reach the data.
    EXPECT_EQ(shown.rows[static_cast<size_t>(row)].device.name, reversing);
}

}  // namespace
