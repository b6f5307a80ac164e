// A dialog's life: RunModal around OnInitDialog and EndDialog, its timers,
// and painting over its background.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include "sample_dialog.h"

namespace {

using namespace sample;
using Calls = std::vector<std::string>;

// OnInitDialog records whether the dialog was shown yet and then does what
// the test asks.
class InitDialog : public RecordingDialog {
public:
    std::function<bool(InitDialog&)> onInit = [](InitDialog&) { return true; };

    bool OnInitDialog() override {
        calls.push_back(isVisible() ? "init while shown" : "init");
        return onInit(*this);
    }

protected:
    void showEvent(QShowEvent* event) override {
        calls.push_back("shown");
        RecordingDialog::showEvent(event);
    }
};

TEST(DialogRun, RunModalInitialisesThenShowsUntilTheDialogEnds) {
    InitDialog dialog;
    dialog.onInit = [](InitDialog& self) {
        // The user presses OK once the dialog is up.
        QTimer::singleShot(0, &self,
                           [&self] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Return); });
        return true;
    };
    EXPECT_EQ(dialog.RunModal(), 1);
    EXPECT_EQ(dialog.calls, (Calls{"init", "shown", "command 1", "ok"}));
    EXPECT_FALSE(dialog.isVisible());

    dialog.calls.clear();
    dialog.onInit = [](InitDialog& self) {
        QTimer::singleShot(0, &self,
                           [] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape); });
        return true;
    };
    EXPECT_EQ(dialog.RunModal(), 2);
    EXPECT_EQ(dialog.calls, (Calls{"init", "shown", "cancel"}));
}

TEST(DialogRun, ADialogThatEndsInOnInitDialogIsNeverShown) {
    InitDialog refused;
    refused.onInit = [](InitDialog&) { return false; };
    EXPECT_EQ(refused.RunModal(), 2);
    EXPECT_EQ(refused.calls, Calls{"init"});

    InitDialog ended;
    ended.onInit = [](InitDialog& self) {
        self.EndDialog(1);
        return true;
    };
    EXPECT_EQ(ended.RunModal(), 1);
    EXPECT_EQ(ended.calls, Calls{"init"});
}

long Count(const Calls& calls, const std::string& call) {
    return std::count(calls.begin(), calls.end(), call);
}

TEST(DialogRun, TimersCallOnTimerWithTheirIdUntilStopped) {
    RecordingDialog dialog;
    EXPECT_EQ(dialog.StartTimer(3, 5), 3);
    EXPECT_EQ(dialog.StartTimer(4, 5), 4);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Count(dialog.calls, "timer 3") >= 2 && Count(dialog.calls, "timer 4") >= 2; }));
    EXPECT_EQ(Count(dialog.calls, "timer 3") + Count(dialog.calls, "timer 4"),
              static_cast<long>(dialog.calls.size()));

    // Timer 4 runs on while 3, of the same pace, is stopped.
    dialog.StopTimer(3);
    dialog.calls.clear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Count(dialog.calls, "timer 4") >= 3; }));
    EXPECT_EQ(Count(dialog.calls, "timer 3"), 0);

    // The dialog's end stops the rest; a timer outside it shows time passing.
    dialog.EndDialog(2);
    dialog.calls.clear();
    int outside = 0;
    QTimer pace;
    QObject::connect(&pace, &QTimer::timeout, [&] { ++outside; });
    pace.start(5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return outside >= 3; }));
    EXPECT_TRUE(dialog.calls.empty());
}

class PaintingDialog : public RecordingDialog {
public:
    void OnPaintOver(QPainter& painter) override { painter.fillRect(rect(), Qt::magenta); }
};

TEST(DialogRun, OnPaintOverPaintsTheBackgroundUnderTheControls) {
    PaintingDialog dialog;
    const QImage image = dialog.grab().toImage();
    const QRgb magenta = QColor(Qt::magenta).rgb();
    // Beside every control (right of the OK button row's left end) ...
    EXPECT_EQ(image.pixel(1, 1), magenta);
    // ... but a control's own face is painted over it.
    const QRect edit = dialog.ControlGeometry(kName);
    EXPECT_NE(image.pixel(edit.center()), magenta);
}

}  // namespace
