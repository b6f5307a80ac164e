// Benchmark: the discovery dialog's own requests to listed devices, when the
// devices are silent. The real dialog runs offscreen in the lab's manager
// namespace; the rows point at devices of a lab farm that answers nothing
// sent to a device's own address (devices gone quiet since their run).
//
// 1. Down held over the "V1/V2" rows: the list has the focus and its first
//    row selected, then Down repeats at the keyboard's auto-repeat pace. For
//    each press the time from when it fell due to the selection's change
//    (the view's selection model announcing the new row), as median and
//    max; the longest stall of the event loop over the hold (aim: under
//    50 ms); the time until the last row is selected; and until its link
//    shows and OK is enabled.
// 2. Advanced's OK with the same number of "V3" rows, the stored settings
//    SNMPv3 with a readable ID file: the longest stall until the rows that
//    did not verify are gone.
// 3. Manual selection's OK for one silent address: the longest stall until
//    the dialog tells the outcome, and whether a wait cursor showed.
//
// Only what every item view offers reaches the list (its model, selection
// model and key events), the rest goes by control id and through the modal
// windows as a user meets them, so that the figures compare across
// implementations of the list. Message boxes are recorded, not shown.
//
//   dialog_selection_bench [rows]
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "caller/language_library.h"
#include "discovery/device_selection.h"
#include "discovery/discovery_window.h"
#include "event_loop_stalls.h"
#include "lab/lab.h"
#include "lab_discover.h"
#include "modal_driver.h"
#include "platform/environment.h"
#include "platform/ini_file.h"
#include "snmp/protocol_codes.h"
#include "store/id_file_cipher.h"
#include "store/settings_locations.h"
#include "support/temp_dir.h"
#include "support/test_caller.h"
#include "support/test_environment.h"
#include "ui/discovery_dialog.h"
#include "ui/discovery_dialog_template.h"
#include "ui/discovery_settings_dialog.h"
#include "ui/discovery_settings_dialog_template.h"
#include "ui/manual_selection_dialog.h"
#include "ui/manual_selection_dialog_template.h"

namespace {

using Clock = std::chrono::steady_clock;
using bench::Ms;
using bench::PumpUntil;
using bench::StallWatch;
namespace ids = ui::discovery_ids;

constexpr double kStallAimMs = 50;
constexpr int kCaller = caller::kLegacyDiscoveryCaller163;
// The row text of an SNMPv3 device in the language library.
constexpr unsigned kV3Text = 193;
// A held key repeats about 30 times a second.
constexpr auto kRepeatInterval = std::chrono::milliseconds(33);
// How long the last row's link and OK are waited for once it is selected.
constexpr auto kSettleLimit = std::chrono::seconds(15);

double Median(std::vector<double> values) {
    return values.empty() ? -1 : bench::Median(std::move(values));
}

std::string Verdict(double stallMs) {
    return stallMs < kStallAimMs ? "met" : "missed";
}

// Whether a wait cursor was set at some moment: sampled on every turn of the
// dialog's thread, and, while that thread has not turned for 20 ms (it is
// blocked in a wait then, and changes no cursor), from a thread of its own.
class WaitCursorWatch {
public:
    WaitCursorWatch() {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            lastTurn_ = Clock::now().time_since_epoch().count();
            Sample();
        });
    }
    ~WaitCursorWatch() { Stop(); }
    WaitCursorWatch(const WaitCursorWatch&) = delete;
    WaitCursorWatch& operator=(const WaitCursorWatch&) = delete;

    void Start() {
        seen_ = false;
        stop_ = false;
        lastTurn_ = Clock::now().time_since_epoch().count();
        timer_.start(5);
        sampler_ = std::thread([this] {
            while (!stop_) {
                const Clock::time_point lastTurn{Clock::duration(lastTurn_.load())};
                if (Clock::now() - lastTurn > std::chrono::milliseconds(20)) Sample();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    bool Stop() {
        timer_.stop();
        stop_ = true;
        if (sampler_.joinable()) sampler_.join();
        Sample();
        return seen_;
    }

private:
    void Sample() {
        const QCursor* cursor = QGuiApplication::overrideCursor();
        if (cursor && (cursor->shape() == Qt::WaitCursor || cursor->shape() == Qt::BusyCursor)) seen_ = true;
    }

    QTimer timer_;
    std::thread sampler_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> seen_{false};
    std::atomic<Clock::rep> lastTurn_{0};
};

QAbstractItemView& DeviceList(ui::DiscoveryDialog& dialog) {
    return *qobject_cast<QAbstractItemView*>(dialog.Control(ids::kDeviceList));
}

void Click(ui::Dialog& dialog, int id) {
    qobject_cast<QAbstractButton*>(dialog.Control(id))->click();
}

// Lists one row per address as a run's worker hands them over.
void ListRows(ui::DiscoveryDialog& dialog, const std::vector<std::string>& addresses,
              const std::string& versionText, snmp::SnmpVersion answered) {
    dialog.BeginDiscoveryUi();
    discovery::DiscoveryWindow& window = dialog;
    for (size_t i = 0; i < addresses.size(); ++i) {
        discovery::DiscoveredDevice row{"Quiet device " + std::to_string(i), addresses[i], versionText,
                                        "Floor " + std::to_string(i % 4), "Hazel 1400"};
        row.answeredVersion = answered;
        window.AddRow(row);
    }
    dialog.EndDiscoveryUi();
}

// Runs `steps` inside the dialog's modal loop, then cancels it.
void RunDialog(const std::function<void(ui::DiscoveryDialog&)>& steps) {
    ui::DiscoveryDialog dialog(testing_support::CallerOf(kCaller));
    dialog.SetSearchKind(4);  // as the export sets it
    QTimer::singleShot(0, &dialog, [&] {
        steps(dialog);
        dialog.EndDialog(2);
    });
    dialog.RunModal();
}

// --- Down held over the rows ---------------------------------------------------

struct HoldFigures {
    std::vector<double> pressMs;  // per press: due to selection changed; missing ones left out
    int presses = 0;
    double longestStallMs = 0;
    double lastSelectedMs = -1;  // from the first press
    double okEnabledMs = -1;     // from the first press, once the last row is selected
    double linkShownMs = -1;     // its link, likewise
    bool waitCursor = false;
};

HoldFigures HoldDown(ui::DiscoveryDialog& dialog, const std::vector<std::string>& addresses) {
    HoldFigures figures;
    QAbstractItemView& view = DeviceList(dialog);
    QAbstractItemModel& model = *view.model();
    const int rows = model.rowCount();
    const int last = rows - 1;
    figures.presses = last;

    view.setFocus();
    view.selectionModel()->setCurrentIndex(model.index(0, 0),
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The first row's own check is over before the key goes down.
    PumpUntil([&] { return dialog.IsControlEnabled(ids::kOk); }, std::chrono::seconds(15));

    const QString lastLink = QString::fromStdString(discovery::WebPageAddress(addresses.at(last)));
    std::vector<std::optional<Clock::time_point>> reached(rows);
    Clock::time_point okAt{}, linkAt{};
    const auto watchLastRow = [&] {
        if (!reached[last]) return;
        if (okAt == Clock::time_point{} && dialog.IsControlEnabled(ids::kOk)) okAt = Clock::now();
        QWidget* link = dialog.Control(ids::kLink);
        if (linkAt == Clock::time_point{} && link->isVisible() && link->width() > 0 &&
            dialog.ControlText(ids::kLink) == lastLink)
            linkAt = Clock::now();
    };
    const auto note = [&](int row) {
        if (row <= 0 || row >= rows || reached[row]) return;
        reached[row] = Clock::now();
        watchLastRow();
    };
    QItemSelectionModel* selection = view.selectionModel();
    const QMetaObject::Connection current =
        QObject::connect(selection, &QItemSelectionModel::currentChanged,
                         [&](const QModelIndex& index, const QModelIndex&) { note(index.row()); });
    const QMetaObject::Connection selected =
        QObject::connect(selection, &QItemSelectionModel::selectionChanged,
                         [&](const QItemSelection& added, const QItemSelection&) {
                             for (const QModelIndex& index : added.indexes()) note(index.row());
                         });

    // Presses are posted as the window system queues a held key's repeats: a
    // press that fell due while the loop was stalled is posted at its next
    // turn, and is timed from when it fell due.
    StallWatch stalls;
    WaitCursorWatch cursor;
    QTimer repeat;
    repeat.setTimerType(Qt::PreciseTimer);
    int posted = 0;
    const auto begun = Clock::now();
    const auto due = [&](int press) { return begun + press * kRepeatInterval; };
    const auto postDue = [&] {
        for (; posted < figures.presses && Clock::now() >= due(posted); ++posted)
            QCoreApplication::postEvent(
                &view, new QKeyEvent(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(), posted > 0));
        if (posted == figures.presses) {
            QCoreApplication::postEvent(&view,
                                        new QKeyEvent(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier));
            repeat.stop();
        }
    };
    QObject::connect(&repeat, &QTimer::timeout, postDue);
    QTimer lastRowPoll;
    QObject::connect(&lastRowPoll, &QTimer::timeout, watchLastRow);
    stalls.Start();
    cursor.Start();
    repeat.start(kRepeatInterval);
    lastRowPoll.start(5);
    postDue();

    const auto settled = [&] { return okAt != Clock::time_point{} && linkAt != Clock::time_point{}; };
    const auto limit = std::chrono::seconds(10 + 10 * rows);
    if (PumpUntil([&] { return reached[last].has_value(); }, limit)) PumpUntil(settled, kSettleLimit);
    figures.longestStallMs = stalls.StopMs();
    figures.waitCursor = cursor.Stop();
    repeat.stop();
    lastRowPoll.stop();
    QObject::disconnect(current);
    QObject::disconnect(selected);

    for (int press = 0; press < figures.presses; ++press)
        if (reached[press + 1]) figures.pressMs.push_back(Ms(*reached[press + 1] - due(press)));
    if (reached[last]) figures.lastSelectedMs = Ms(*reached[last] - begun);
    if (okAt != Clock::time_point{}) figures.okEnabledMs = Ms(okAt - begun);
    if (linkAt != Clock::time_point{}) figures.linkShownMs = Ms(linkAt - begun);
    return figures;
}

std::string MsOrNever(double ms) {
    if (ms < 0)
        return "not within " + std::to_string(kSettleLimit.count()) + " s of the last row's selection";
    char text[32];
    std::snprintf(text, sizeof text, "%.0f ms", ms);
    return text;
}

int ReportHold(const HoldFigures& f, int rows) {
    const double worst = f.pressMs.empty() ? -1 : *std::max_element(f.pressMs.begin(), f.pressMs.end());
    std::printf(
        "Down held over %d silent V1/V2 rows (%d presses, one every %lld ms): press to selection change "
        "median %.1f ms, max %.1f ms (%zu of %d presses changed it)\n",
        rows, f.presses, static_cast<long long>(kRepeatInterval.count()), Median(f.pressMs), worst,
        f.pressMs.size(), f.presses);
    std::printf("  longest stall over the hold %.1f ms (aim < %.0f ms): %s; wait cursor %s\n",
                f.longestStallMs, kStallAimMs, Verdict(f.longestStallMs).c_str(),
                f.waitCursor ? "shown" : "not shown");
    std::printf(
        "  last row selected after %s; its link shows after %s; OK enabled after %s (from the first "
        "press)\n",
        f.lastSelectedMs < 0 ? "NEVER" : MsOrNever(f.lastSelectedMs).c_str(),
        MsOrNever(f.linkShownMs).c_str(), MsOrNever(f.okEnabledMs).c_str());
    return f.lastSelectedMs < 0 ? 1 : 0;
}

// --- Advanced's OK with "V3" rows -------------------------------------------------

int AdvancedOk(ui::DiscoveryDialog& dialog, const std::vector<std::string>& addresses,
               const caller::LanguageLibrary& language) {
    ListRows(dialog, addresses, language.String(kV3Text), snmp::SnmpVersion::V3);
    QAbstractItemModel& model = *DeviceList(dialog).model();
    const int rows = model.rowCount();

    StallWatch stalls;
    WaitCursorWatch cursor;
    Clock::time_point okAt{};
    const sample::WhenModal<ui::DiscoverySettingsDialog> driver([&](ui::DiscoverySettingsDialog* settings) {
        okAt = Clock::now();
        stalls.Start();
        cursor.Start();
        Click(*settings, ui::settings_ids::kOk);
    });
    Click(dialog, ids::kAdvanced);
    const double returnedMs = okAt == Clock::time_point{} ? -1 : Ms(Clock::now() - okAt);
    const bool emptied =
        PumpUntil([&] { return model.rowCount() == 0; }, std::chrono::seconds(15 * rows + 30));
    const double stallMs = stalls.StopMs();
    const bool waitCursor = cursor.Stop();
    if (okAt == Clock::time_point{}) {
        std::printf("Advanced with %d silent V3 rows: THE SETTINGS DIALOG DID NOT OPEN\n", rows);
        return 1;
    }
    std::printf(
        "Advanced's OK re-verifying %d silent V3 rows: longest stall %.1f ms (aim < %.0f ms): %s; "
        "wait cursor %s\n",
        rows, stallMs, kStallAimMs, Verdict(stallMs).c_str(), waitCursor ? "shown" : "not shown");
    std::printf("  Advanced returned %.0f ms after OK; %d of %d rows removed %s %.0f ms after OK\n",
                returnedMs, rows - model.rowCount(), rows, emptied ? "(all) within" : "(NOT ALL) after",
                Ms(Clock::now() - okAt));
    return emptied ? 0 : 1;
}

// --- Manual selection's OK ----------------------------------------------------------

int ManualEntryOk(ui::DiscoveryDialog& dialog, const std::string& address,
                  const testing_support::MessageBoxRecorder& boxes) {
    QAbstractItemModel& model = *DeviceList(dialog).model();
    const size_t boxesBefore = boxes.shown().size();
    StallWatch stalls;
    WaitCursorWatch cursor;
    Clock::time_point okAt{};
    const sample::WhenModal<ui::ManualSelectionDialog> driver([&](ui::ManualSelectionDialog* entry) {
        namespace manual = ui::manual_ids;
        entry->SetControlText(manual::kIpv4Address, QString::fromStdString(address));
        for (const auto& [id, text] :
             {std::pair{manual::kName, "Quiet printer"}, {manual::kLocation, "Annex"}}) {
            auto* edit = qobject_cast<QLineEdit*>(entry->Control(id));
            edit->clear();
            QTest::keyClicks(edit, text);
        }
        okAt = Clock::now();
        stalls.Start();
        cursor.Start();
        Click(*entry, manual::kOk);
    });
    Click(dialog, ids::kManualSelection);
    const bool told = PumpUntil([&] { return boxes.shown().size() > boxesBefore || model.rowCount() > 0; },
                                std::chrono::seconds(30));
    const double toldMs = Ms(Clock::now() - okAt);
    const double stallMs = stalls.StopMs();
    const bool waitCursor = cursor.Stop();
    if (okAt == Clock::time_point{}) {
        std::printf("manual selection: THE ENTRY DIALOG DID NOT OPEN\n");
        return 1;
    }
    std::string outcome = "NO OUTCOME";
    if (boxes.shown().size() > boxesBefore)
        outcome = "message \"" + boxes.shown().back().text + "\"";
    else if (model.rowCount() > 0)
        outcome = "listed";
    std::replace(outcome.begin(), outcome.end(), '\n', ' ');
    std::printf(
        "manual selection's OK for a silent address: longest stall %.1f ms (aim < %.0f ms): %s; "
        "wait cursor %s; outcome after %.0f ms: %s\n",
        stallMs, kStallAimMs, Verdict(stallMs).c_str(), waitCursor ? "shown" : "not shown", toldMs,
        outcome.c_str());
    return told ? 0 : 1;
}

// The stored settings SNMPv3 with the benchmarks' user in the application ID
// file, which the stored settings name too.
bool StoreSnmpV3() {
    const std::string idFile = platform::FileSystemPath(
        store::CSNMPRegistry(testing_support::CallerOf(kCaller)).ApplicationIdFilePath());
    std::filesystem::create_directories(std::filesystem::path(idFile).parent_path());
    store::IdFileItems items;
    items.user = bench::kBenchUser.name;
    items.authPassword = bench::kBenchUser.authPassword;
    items.privPassword = bench::kBenchUser.privPassword;
    items.authProtocol = snmp::kAuthHmacSha;
    items.privProtocol = snmp::kPrivCfbAes128;
    if (!store::EncryptIdFile(testing_support::CurrentCaller(), idFile, items)) return false;
    const std::string ini = std::string(std::getenv("USERPROFILE")) + "/.ambrel/Discovery.ini";
    std::filesystem::create_directories(std::filesystem::path(ini).parent_path());
    return platform::ReplaceIniSection(ini, "SNMP", {{"SNMPVersion", "3"}, {"IDFilePath", idFile}});
}

}  // namespace

int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::max(2, std::atoi(argv[1])) : 20;
    testing_support::TempDir stores;
    bench::UseOwnStores(stores);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    testing_support::CallAs(kCaller);

    // Every figure needs requests to devices, which only the lab may get.
    const std::string why = lab::Lab::Unavailable();
    if (!why.empty()) {
        std::printf("lab unavailable (%s): nothing measured\n", why.c_str());
        return 1;
    }
    if (!StoreSnmpV3()) {
        std::printf("the SNMPv3 settings could not be stored: nothing measured\n");
        return 1;
    }
    lab::LabLayout layout;
    lab::FarmSetup farm;
    farm.devices = rows;
    // Answers broadcasts only: every request to a device's own address goes
    // unanswered.
    farm.extraArgs = {"--broadcast-only"};
    layout.farms.push_back(farm);
    const lab::Lab lab(layout);
    lab::ScopedManagerNamespace inside(lab);
    std::vector<std::string> addresses;
    for (int i = 0; i < rows; ++i) addresses.push_back(lab.farm(0).DeviceIpv4(static_cast<size_t>(i)));

    const caller::LanguageLibrary language = caller::LanguageLibrary::LoadFor(kCaller);
    const testing_support::MessageBoxRecorder boxes;
    int failures = 0;
    RunDialog([&](ui::DiscoveryDialog& dialog) {
        ListRows(dialog, addresses, "V1/V2", snmp::SnmpVersion::V1);
        failures += ReportHold(HoldDown(dialog, addresses), rows);
    });
    RunDialog([&](ui::DiscoveryDialog& dialog) { failures += AdvancedOk(dialog, addresses, language); });
    RunDialog([&](ui::DiscoveryDialog& dialog) { failures += ManualEntryOk(dialog, addresses[0], boxes); });
    const lab::FarmCounts counts = lab.FarmCounters(0);
    std::printf("the silent devices got %llu requests and answered %llu; message boxes shown: %zu\n",
                static_cast<unsigned long long>(counts.unicastRequests),
                static_cast<unsigned long long>(counts.unicastAnswers), boxes.shown().size());
    return failures == 0 ? 0 : 1;
}
