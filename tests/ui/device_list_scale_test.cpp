// The discovery dialog's device list with 10,000 rows, handed over from a
// thread of their own as the identification worker hands them: every row
// listed in order with its texts and icon, none lost when the run ends and
// none after it, the keyboard picking the right device, and a screen reader
// still reading the whole table. Device requests go out from the lab's
// manager namespace only.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QImage>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>

#include "discovery/discovery_window.h"
#include "discovery_dialog_fixture.h"
#include "lab/lab.h"
#include "snmp/enterprise.h"
#include "ui/bitmaps.h"
#include "ui/discovery_dialog_template.h"
#include "ui/list_view.h"

namespace {

using namespace ui::discovery_ids;
using discovery::DiscoveredDevice;
using sample::DialogTest;
using sample::DrivenDialog;
using sample::PumpUntil;
using sample::RunWithSteps;

constexpr int kRows = 10000;
constexpr int kPrinterIcon = 2;

// Row `i`: its name tells the row, its address one of `addresses`.
DiscoveredDevice Row(int i, const std::vector<std::string>& addresses) {
    char name[32];
    std::snprintf(name, sizeof name, "Device %05d", i);
    return {name, addresses[static_cast<size_t>(i) % addresses.size()], i % 3 == 0 ? "V3" : "V1/V2",
            "Floor " + std::to_string(i % 40), "Hazel " + std::to_string(1400 + i % 90)};
}

// Hands the rows over from a thread of its own, as the identification worker
// does: each row, then a repaint. Ready once all are handed over.
std::future<void> HandOver(DrivenDialog& dialog, int first, int count,
                           const std::vector<std::string>& addresses) {
    discovery::DiscoveryWindow& window = dialog;
    return std::async(std::launch::async, [&window, first, count, addresses] {
        for (int i = first; i < first + count; ++i) {
            window.AddRow(Row(i, addresses));
            window.Repaint();
        }
    });
}

// Waits for a hand-over without serving the dialog's thread; if the worker
// needed it after all, serves it until the worker is through (so that the
// test can end) and says so.
bool HandedOverAlone(std::future<void>& handing) {
    if (handing.wait_for(std::chrono::seconds(10)) == std::future_status::ready) return true;
    PumpUntil([&] { return handing.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    return false;
}

QImage Picture(const QIcon& icon) {
    return icon.pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
}

void ExpectRowsInOrder(ui::ListView& list, const std::vector<std::string>& addresses) {
    ASSERT_EQ(list.RowCount(), kRows);
    const QImage printer =
        Picture(QIcon(ui::SplitImageStrip(ui::LoadBitmap(ui::kDeviceIconsBitmap), 16, QColor(0, 128, 128))
                          .at(kPrinterIcon)));
    int wrong = 0;
    for (int i = 0; i < kRows && wrong < 5; ++i) {
        const DiscoveredDevice expected = Row(i, addresses);
        const DiscoveredDevice listed{list.ItemText(i, 0).toStdString(), list.ItemText(i, 1).toStdString(),
                                      list.ItemText(i, 2).toStdString(), list.ItemText(i, 3).toStdString(),
                                      list.ItemText(i, 4).toStdString()};
        if (listed != expected) {
            ADD_FAILURE() << "row " << i << " lists " << listed.name << " / " << listed.address;
            ++wrong;
        }
        if (Picture(list.model()->index(i, 0).data(Qt::DecorationRole).value<QIcon>()) != printer) {
            ADD_FAILURE() << "row " << i << " does not show the printer icon";
            ++wrong;
        }
    }
}

const std::vector<std::string> kDocumentationAddresses{"198.51.100.2", "198.51.100.3", "198.51.100.5"};

TEST_F(DialogTest, TenThousandRowsFromTheWorkerAreListedInOrderAndNoneAfterTheRun) {
    DrivenDialog dialog(caller::kLegacyDiscoveryCaller163);
    RunWithSteps(dialog, [&] {
        dialog.BeginDiscoveryUi();
        std::future<void> first = HandOver(dialog, 0, kRows / 2, kDocumentationAddresses);
        ASSERT_TRUE(PumpUntil([&] { return dialog.list().RowCount() == kRows / 2; }))
            << dialog.list().RowCount() << " rows listed while the dialog's events flow";
        ASSERT_TRUE(HandedOverAlone(first));

        // The second half comes while the dialog's thread is busy elsewhere:
        // the worker does not wait for it, and the run's end lists every row
        // handed over before it.
        std::future<void> second = HandOver(dialog, kRows / 2, kRows / 2, kDocumentationAddresses);
        EXPECT_TRUE(HandedOverAlone(second)) << "the worker waited for the dialog's thread";
        dialog.EndDiscoveryUi();
        ExpectRowsInOrder(dialog.list(), kDocumentationAddresses);

        std::future<void> late = HandOver(dialog, kRows, 10, kDocumentationAddresses);
        ASSERT_TRUE(HandedOverAlone(late));
        QTest::qWait(50);
        EXPECT_EQ(dialog.list().RowCount(), kRows) << "rows after the run's end are dropped";

        // A screen reader reads the whole table, cell by cell.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&dialog.list());
        ASSERT_NE(accessible, nullptr);
        QAccessibleTableInterface* table = accessible->tableInterface();
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->rowCount(), kRows);
        EXPECT_EQ(table->columnCount(), 5);
        for (const int row : {0, 1, kRows / 2 - 1, kRows / 2, kRows - 1}) {
            for (int column = 0; column < 5; ++column) {
                QAccessibleInterface* cell = table->cellAt(row, column);
                ASSERT_NE(cell, nullptr) << row << "," << column;
                EXPECT_EQ(cell->text(QAccessible::Name), dialog.list().ItemText(row, column))
                    << row << "," << column;
            }
        }
    });
}

// Two agents; the rows take their addresses in turn, so that the link of the
// selected row tells which device the selection asked.
class DeviceListLabTest : public sample::LabDialogTest<DeviceListLabTest> {
public:
    static lab::LabLayout Layout() {
        lab::LabLayout layout;
        for (const char* model : {".2.3.30.1", ".2.3.30.2"}) {
            lab::DeviceSetup device;
            device.sysObjectId = snmp::EnterpriseOid(model);
            layout.devices.push_back(device);
        }
        return layout;
    }
};

TEST_F(DeviceListLabTest, TheKeyboardPicksTheRightDeviceAmongTenThousand) {
    const std::vector<std::string> agents{lab_->device(0).ipv4, lab_->device(1).ipv4};
    DrivenDialog dialog(caller::kLegacyDiscoveryCaller163);
    RunWithSteps(dialog, [&] {
        dialog.BeginDiscoveryUi();
        std::future<void> handing = HandOver(dialog, 0, kRows, agents);
        ASSERT_TRUE(PumpUntil([&] { return dialog.list().RowCount() == kRows; }));
        ASSERT_TRUE(HandedOverAlone(handing));
        dialog.EndDiscoveryUi();

        ui::ListView& list = dialog.list();
        list.setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), &list);
        struct Step {
            Qt::Key key;
            int row;  // -1: anywhere below the previous row
        };
        const Step steps[] = {{Qt::Key_End, kRows - 1}, {Qt::Key_Up, kRows - 2}, {Qt::Key_Home, 0},
                              {Qt::Key_Down, 1},        {Qt::Key_PageDown, -1},  {Qt::Key_End, kRows - 1}};
        int previous = -1;
        for (const Step& step : steps) {
            SCOPED_TRACE(QTest::toString(QKeySequence(step.key)));
            QTest::keyClick(&list, step.key);
            const int row = list.SelectedRow();
            if (step.row >= 0)
                EXPECT_EQ(row, step.row);
            else
                EXPECT_GT(row, previous + 1) << "Page Down moves by a page";
            ASSERT_GE(row, 0);
            dialog.WaitForChecks();
            EXPECT_EQ(list.SelectedCount(), 1);
            EXPECT_EQ(list.ItemText(row, 0).toStdString(), Row(row, agents).name);
            EXPECT_EQ(dialog.ControlText(kLink).toStdString(), "http://" + Row(row, agents).address + ":8080")
                << "the device information is the selected row's";
            EXPECT_TRUE(dialog.IsControlEnabled(kOk));
            EXPECT_TRUE(list.viewport()->rect().intersects(list.visualRect(list.model()->index(row, 0))))
                << "the selected row is scrolled into view";
            previous = row;
        }
    });
}

}  // namespace
