// Benchmark: the discovery dialog as a host sees it. The host creates its
// application object (the offscreen platform unless QT_QPA_PLATFORM says
// otherwise), loads libDiscovery.so and calls DoNetworkDiscoveryEx with the
// scanner driver's sample configuration, as a driver does.
//
//   1. Open: from the export call to the dialog's first painted frame, warm
//      (the first opening is reported apart). Aim: under 250 ms.
//   2. A run of 200 lab agents in the open dialog (started by its Start
//      button): the longest stall of the dialog's event loop while the run
//      goes (aim: under 50 ms), when rows appear against the run's time (as
//      devices are identified, not at the end), the run's wall time against
//      `discovery discover` in the same lab (aim: within 0.2 s), and the
//      host's peak memory with the dialog open after the run.
// Needs root for the lab; without it only part 1 runs.
//
//   dialog_bench [openings]
#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lab/lab.h"
#include "lab_discover.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
using Export = int32_t (*)(const char*);

constexpr const char* kCaption = "Ambrel Device Discovery";
constexpr const char* kStopText = "&Stop Discovery";
constexpr double kOpenAimMs = 250;
constexpr double kStallAimMs = 50;
constexpr double kWallAimSeconds = 0.2;
constexpr int kAgents = 200;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

std::string Configuration() {
    return std::string(DISCOVERY_EXAMPLES_DIR) + "/wia.bin";
}

QWidget* OpenDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->windowTitle() == kCaption) return widget;
    return nullptr;
}

// Calls `onPaint` once, at the first paint of the dialog's window.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(std::function<void(QWidget*)> onPaint) : onPaint_(std::move(onPaint)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!done_ && event->type() == QEvent::Paint) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget && widget->isWindow() && widget->windowTitle() == kCaption) {
                done_ = true;
                onPaint_(widget);
            }
        }
        return false;
    }

private:
    std::function<void(QWidget*)> onPaint_;
    bool done_ = false;
};

// From the export call to the first paint, then the dialog is closed.
double OpenOnce(Export discoveryEx) {
    Clock::time_point painted{};
    FirstPaint watcher([&](QWidget* dialog) {
        painted = Clock::now();
        QTimer::singleShot(0, dialog, [dialog] { dialog->close(); });
    });
    qApp->installEventFilter(&watcher);
    const auto start = Clock::now();
    discoveryEx(Configuration().c_str());
    qApp->removeEventFilter(&watcher);
    return painted == Clock::time_point{} ? -1 : Ms(painted - start);
}

struct RunFigures {
    bool ran = false;
    int rows = 0;
    double wallSeconds = 0;
    double longestStallMs = 0;
    double firstRowSeconds = 0;
    double lastRowSeconds = 0;
    double peakMegabytes = 0;
};

// Starts a run in the open dialog, watches it to its end, then closes it.
RunFigures RunInDialog(Export discoveryEx) {
    RunFigures figures;
    Clock::time_point begun;
    Clock::time_point last;
    QTimer start;
    start.setSingleShot(true);
    QObject::connect(&start, &QTimer::timeout, [&] {
        QWidget* dialog = OpenDialog();
        auto* button = dialog ? dialog->findChild<QPushButton*>("control-301") : nullptr;
        auto* list = dialog ? dialog->findChild<QTableWidget*>("control-1022") : nullptr;
        if (!button || !list) {
            if (dialog) dialog->close();
            return;
        }
        figures.ran = true;
        begun = Clock::now();
        last = begun;
        auto* ticks = new QTimer(dialog);
        // Rows that arrive together are inserted together.
        QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, dialog,
                         [&](const QModelIndex&, int firstRow, int lastRow) {
                             const double at = std::chrono::duration<double>(Clock::now() - begun).count();
                             if (figures.rows == 0) figures.firstRowSeconds = at;
                             figures.rows += lastRow - firstRow + 1;
                             figures.lastRowSeconds = at;
                         });
        QObject::connect(ticks, &QTimer::timeout, dialog, [&, button, ticks, dialog] {
            const auto now = Clock::now();
            figures.longestStallMs = std::max(figures.longestStallMs, Ms(now - last));
            last = now;
            if (button->text() != kStopText) {
                figures.wallSeconds = std::chrono::duration<double>(now - begun).count();
                ticks->stop();
                rusage usage{};
                ::getrusage(RUSAGE_SELF, &usage);
                figures.peakMegabytes = usage.ru_maxrss / 1024.0;
                dialog->close();
            }
        });
        button->click();
        last = Clock::now();
        ticks->start(2);
    });
    start.start(200);
    discoveryEx(Configuration().c_str());
    return figures;
}

lab::LabLayout Layout(int agents) {
    lab::LabLayout layout;
    for (int i = 0; i < agents; ++i) {
        lab::DeviceSetup device;
        device.sysObjectId = std::string(DISCOVERY_ENTERPRISE_ARC) + ".2.3.24." + std::to_string(i + 1);
        layout.devices.push_back(device);
    }
    return layout;
}

}  // namespace

int main(int argc, char** argv) {
    const int openings = argc > 1 ? std::max(2, std::atoi(argv[1])) : 10;
    testing_support::TempDir stores;
    bench::UseOwnStores(stores);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);

    QApplication application(argc, argv);
    void* library = ::dlopen(DISCOVERY_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    const auto discoveryEx =
        library ? reinterpret_cast<Export>(::dlsym(library, "DoNetworkDiscoveryEx")) : nullptr;
    if (!discoveryEx) {
        std::printf("dialog_bench: cannot load %s\n", DISCOVERY_LIBRARY);
        return 1;
    }

    std::vector<double> opens;
    for (int i = 0; i < openings; ++i) opens.push_back(OpenOnce(discoveryEx));
    const double cold = opens.front();
    std::vector<double> warm(opens.begin() + 1, opens.end());
    std::sort(warm.begin(), warm.end());
    const double median = warm[warm.size() / 2];
    std::printf(
        "open to first paint: first %.1f ms; warm median %.1f ms, worst %.1f ms (aim < %.0f ms): %s\n", cold,
        median, warm.back(), kOpenAimMs, median < kOpenAimMs && warm.front() >= 0 ? "met" : "missed");

    const std::string why = lab::Lab::Unavailable();
    if (!why.empty()) {
        std::printf("run in the dialog skipped: lab unavailable: %s\n", why.c_str());
        return 0;
    }
    const lab::Lab lab(Layout(kAgents));
    RunFigures figures;
    {
        lab::ScopedManagerNamespace inside(lab);
        figures = RunInDialog(discoveryEx);
    }
    if (!figures.ran) {
        std::printf("run in the dialog: the dialog's controls were not found\n");
        return 1;
    }
    const double headless = bench::RunDiscoverInLab(lab).wallSeconds;
    std::printf("run of %d agents in the dialog: %d rows; first row at %.2f s, last at %.2f s of %.2f s\n",
                kAgents, figures.rows, figures.firstRowSeconds, figures.lastRowSeconds, figures.wallSeconds);
    std::printf("longest event-loop stall while running: %.1f ms (aim < %.0f ms): %s\n",
                figures.longestStallMs, kStallAimMs, figures.longestStallMs < kStallAimMs ? "met" : "missed");
    std::printf("wall in the dialog %.2f s, headless %.2f s, difference %+.2f s (aim within %.1f s): %s\n",
                figures.wallSeconds, headless, figures.wallSeconds - headless, kWallAimSeconds,
                std::abs(figures.wallSeconds - headless) <= kWallAimSeconds ? "met" : "missed");
    std::printf("host peak memory with the dialog open after the run: %.1f MB\n", figures.peakMegabytes);
    return figures.rows == kAgents ? 0 : 1;
}
