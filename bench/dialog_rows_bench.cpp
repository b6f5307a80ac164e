// Benchmark: the discovery dialog's device list with 10,000 rows. The real
// dialog runs offscreen; a thread hands it the rows as the identification
// worker does (DiscoveryWindow::AddRow, then Repaint, per row), without a
// network: once paced at 1,000 rows a second and once as one burst.
//
// For each delivery: the longest stall of the dialog's event loop while the
// rows arrive (a 5 ms timer records its largest gap; aim: under 50 ms), the
// time until all rows are listed, and how long the handing thread took (it
// waits while the dialog is busy). With 10,000 rows listed: the end of the
// run (EndDiscoveryUi), the keyboard (End, Home, Page Down, Down, Up) from
// the key to the repainted list, the start of the next run (which empties
// the list), a screen reader's table, removing the V1/V2 rows, and the
// process's peak memory. The burst also counts the changes the list's model
// announces, each an event for a listening screen reader.
//
// Selecting a row asks the device: as root the rows point at one lab agent
// and the dialog runs in the lab's manager namespace; without the lab the
// keyboard figures are the list's alone (its notification is held back, so
// nothing is sent). As root, last, a whole run started by the dialog's Start
// button against a device farm of as many devices as rows (the engine's own
// workers hand the rows over): rows listed, their pace and the longest stall.
//
//   dialog_rows_bench [rows]
#include <sys/resource.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QEventLoop>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "discovery/discovery_window.h"
#include "event_loop_stalls.h"
#include "lab/lab.h"
#include "lab_discover.h"
#include "snmp/enterprise.h"
#include "support/temp_dir.h"
#include "support/test_caller.h"
#include "ui/discovery_dialog.h"
#include "ui/discovery_dialog_template.h"
#include "ui/list_view.h"

namespace {

using Clock = std::chrono::steady_clock;
using bench::Ms;
using bench::PumpUntil;
using bench::StallWatch;
using ui::discovery_ids::kDeviceList;

constexpr double kStallAimMs = 50;
constexpr int kPacedRowsPerSecond = 1000;
// A family that the dialog's caller (163) searches.
constexpr const char* kSearchedFamily = ".2.3.30.1";

double ResidentMegabytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024 * 1024));
}

double PeakMegabytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

discovery::DiscoveredDevice Row(int i, const std::string& address) {
    char name[32];
    std::snprintf(name, sizeof name, "Device %05d", i);
    const bool v3 = i % 3 == 0;
    discovery::DiscoveredDevice row{name, address, v3 ? "V3" : "V1/V2", "Floor " + std::to_string(i % 40),
                                    "Hazel " + std::to_string(1400 + i % 90)};
    row.answeredVersion = v3 ? snmp::SnmpVersion::V3 : snmp::SnmpVersion::V1;
    return row;
}

struct Delivery {
    double longestStallMs = 0;
    double listedMs = 0;  // first row handed over to the last row listed
    double handedMs = 0;  // the handing thread's own time
    bool complete = false;
};

// Hands `rows` rows to the running dialog from a thread of its own, as the
// identification worker does, `perSecond` a second (0: as fast as it can).
Delivery Deliver(ui::DiscoveryDialog& dialog, int rows, int perSecond, const std::string& address) {
    Delivery figures;
    ui::ListView& list = *dialog.List(kDeviceList);
    discovery::DiscoveryWindow& window = dialog;
    std::atomic<bool> handed{false};
    StallWatch stalls;
    stalls.Start();
    const auto begun = Clock::now();
    std::thread worker([&] {
        for (int i = 0; i < rows; ++i) {
            if (perSecond > 0)
                std::this_thread::sleep_until(begun + std::chrono::microseconds(1000000LL * i / perSecond));
            window.AddRow(Row(i, address));
            window.Repaint();
        }
        figures.handedMs = Ms(Clock::now() - begun);
        handed = true;
    });
    figures.complete = PumpUntil([&] { return list.RowCount() >= rows; });
    figures.listedMs = Ms(Clock::now() - begun);
    PumpUntil([&] { return handed.load(); });
    figures.longestStallMs = stalls.StopMs();
    worker.join();
    return figures;
}

// From the key to the list painted again.
double KeyMs(ui::ListView& list, Qt::Key key) {
    const auto start = Clock::now();
    QTest::keyClick(&list, key);
    list.viewport()->repaint();
    return Ms(Clock::now() - start);
}

void Report(const char* what, const Delivery& d) {
    std::printf(
        "%s: %s; listed in %.0f ms, handed over in %.0f ms; longest stall %.1f ms (aim < %.0f ms): %s\n",
        what, d.complete ? "all rows listed" : "ROWS MISSING", d.listedMs, d.handedMs, d.longestStallMs,
        kStallAimMs, d.longestStallMs < kStallAimMs ? "met" : "missed");
}

// A whole run started by the dialog's Start button against the lab (the farm
// and the agent): the engine's own workers hand the rows over. `expected`
// devices should be listed.
int RunAgainstFarm(ui::DiscoveryDialog& dialog, size_t expected) {
    ui::ListView& list = *dialog.List(kDeviceList);
    int listed = 0;
    Clock::time_point firstRow{}, lastRow{};
    const QMetaObject::Connection counting =
        QObject::connect(list.model(), &QAbstractItemModel::rowsInserted,
                         [&](const QModelIndex&, int firstIndex, int lastIndex) {
                             if (listed == 0) firstRow = Clock::now();
                             listed += lastIndex - firstIndex + 1;
                             lastRow = Clock::now();
                         });
    StallWatch stalls;
    stalls.Start();
    const auto begun = Clock::now();
    qobject_cast<QPushButton*>(dialog.Control(ui::discovery_ids::kStartStop))->click();
    const bool ended = PumpUntil([&] { return !dialog.running(); }, std::chrono::seconds(300));
    const double stallMs = stalls.StopMs();
    QObject::disconnect(counting);
    const double rowsSeconds = std::chrono::duration<double>(lastRow - firstRow).count();
    std::printf(
        "a run against the farm and the agent (%zu devices) in the dialog: %s, %d rows (%d in the list), "
        "%.1f s; rows from "
        "%.2f s to "
        "%.2f s (%.0f rows a second); longest stall %.1f ms (aim < %.0f ms): %s\n",
        expected, ended ? "ended" : "DID NOT END", listed, list.RowCount(), Ms(Clock::now() - begun) / 1000,
        Ms(firstRow - begun) / 1000, Ms(lastRow - begun) / 1000,
        rowsSeconds > 0 ? (listed - 1) / rowsSeconds : 0, stallMs, kStallAimMs,
        stallMs < kStallAimMs ? "met" : "missed");
    return ended && static_cast<size_t>(list.RowCount()) == expected ? 0 : 1;
}

int RunBench(int rows, const std::string& address, bool deviceRequests, size_t expected) {
    int failures = 0;
    ui::DiscoveryDialog dialog(testing_support::CallerOf(caller::kLegacyDiscoveryCaller163));
    dialog.SetSearchKind(4);  // as the export sets it
    QTimer::singleShot(0, &dialog, [&] {
        ui::ListView& list = *dialog.List(kDeviceList);
        const double before = ResidentMegabytes();

        dialog.BeginDiscoveryUi();
        const Delivery paced = Deliver(dialog, rows, kPacedRowsPerSecond, address);
        char what[96];
        std::snprintf(what, sizeof what, "%d rows at %d a second", rows, kPacedRowsPerSecond);
        Report(what, paced);

        auto start = Clock::now();
        dialog.BeginDiscoveryUi();
        std::printf("next run's start with %d rows listed (the list is emptied): %.1f ms\n", rows,
                    Ms(Clock::now() - start));

        // Each change the model announces is an event for a screen reader
        // (the offscreen platform has none to listen).
        long announced = 0;
        const QMetaObject::Connection changes =
            QObject::connect(list.model(), &QAbstractItemModel::dataChanged, [&announced] { ++announced; });
        const QMetaObject::Connection insertions =
            QObject::connect(list.model(), &QAbstractItemModel::rowsInserted, [&announced] { ++announced; });
        const Delivery burst = Deliver(dialog, rows, 0, address);
        QObject::disconnect(changes);
        QObject::disconnect(insertions);
        std::snprintf(what, sizeof what, "%d rows as one burst", rows);
        Report(what, burst);
        std::printf("  changes announced by the list's model meanwhile: %ld\n", announced);
        failures += !paced.complete + !burst.complete;
        const double listed = ResidentMegabytes();

        start = Clock::now();
        dialog.EndDiscoveryUi();
        std::printf("end of the run with %d rows: %.1f ms\n", rows, Ms(Clock::now() - start));

        {
            // Without the lab nothing may be sent: the dialog does not hear
            // of the selection.
            std::optional<QSignalBlocker> quiet;
            if (!deviceRequests) quiet.emplace(&list);
            list.setFocus();
            list.SelectRow(0);
            struct Step {
                const char* name;
                Qt::Key key;
                int times;
            };
            const Step steps[] = {
                {"End", Qt::Key_End, 1},    {"Home", Qt::Key_Home, 1}, {"Page Down", Qt::Key_PageDown, 20},
                {"Down", Qt::Key_Down, 20}, {"Up", Qt::Key_Up, 20},    {"End", Qt::Key_End, 1}};
            std::printf("keyboard at %d rows (%s), key to repainted list:", rows,
                        deviceRequests ? "with the device request of each selection" : "the list alone");
            for (const Step& step : steps) {
                double worst = 0;
                for (int i = 0; i < step.times; ++i) worst = std::max(worst, KeyMs(list, step.key));
                std::printf(" %s %.1f ms;", step.name, worst);
            }
            std::printf(" now on row %d of %d\n", list.SelectedRow(), list.RowCount());
            if (list.SelectedRow() != rows - 1) ++failures;
        }

        start = Clock::now();
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&list);
        QAccessibleTableInterface* table = accessible ? accessible->tableInterface() : nullptr;
        int named = 0;
        if (table) {
            for (int row = 0; row < table->rowCount(); row += std::max(1, rows / 100))
                for (int column = 0; column < table->columnCount(); ++column)
                    if (QAccessibleInterface* cell = table->cellAt(row, column))
                        named += !cell->text(QAccessible::Name).isEmpty();
        }
        std::printf("screen reader: table of %d rows, %d sampled cells named in %.1f ms\n",
                    table ? table->rowCount() : -1, named, Ms(Clock::now() - start));

        start = Clock::now();
        const int rowsBefore = list.RowCount();
        dialog.RemoveV1V2Devices("meadow", "orchard");
        std::printf("removing the V1/V2 rows (a changed community): %d of %d rows in %.1f ms\n",
                    rowsBefore - list.RowCount(), rowsBefore, Ms(Clock::now() - start));

        std::printf("memory: resident %.1f MB before, %.1f MB with %d rows listed; peak %.1f MB\n", before,
                    listed, rows, PeakMegabytes());
        if (expected > 0) failures += RunAgainstFarm(dialog, expected);
        dialog.EndDialog(2);
    });
    dialog.RunModal();
    return failures;
}

}  // namespace

int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    testing_support::TempDir stores;
    bench::UseOwnStores(stores);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    testing_support::CallAs(caller::kLegacyDiscoveryCaller163);

    const std::string why = lab::Lab::Unavailable();
    if (!why.empty()) {
        std::printf("lab unavailable (%s): the keyboard is measured on the list alone\n", why.c_str());
        return RunBench(rows, "198.51.100.2", false, 0) == 0 ? 0 : 1;
    }
    lab::LabLayout layout;
    layout.devices.push_back({});
    layout.devices[0].sysObjectId = snmp::EnterpriseOid(kSearchedFamily);
    lab::FarmSetup farm;
    farm.devices = rows;
    farm.sysObjectId = snmp::EnterpriseOid(kSearchedFamily);
    layout.farms.push_back(farm);
    const lab::Lab lab(layout);
    lab::ScopedManagerNamespace inside(lab);
    return RunBench(rows, lab.device(0).ipv4, true, lab.farm(0).devices + lab.devices().size()) == 0 ? 0 : 1;
}
