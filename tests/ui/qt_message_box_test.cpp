// Message boxes shown through the message-box service as Qt windows: the
// buttons and icon of each type, the answer of each button and key, the
// owner, and requests from a worker thread.
#include "ui/qt_message_box.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QWidget>
#include <memory>
#include <string>
#include <thread>

#include "modal_driver.h"
#include "platform/message_box.h"
#include "show_active.h"
#include "ui/native_window.h"

namespace {

using platform::kIdCancel;
using platform::kIdNo;
using platform::kIdOk;
using platform::kIdYes;

// The Qt handler for one test; the handler before it comes back after.
class ScopedQtMessageBoxes {
public:
    ScopedQtMessageBoxes() : previous_(platform::SetMessageBoxHandler(nullptr)) {
        ui::InstallMessageBoxHandler();
    }
    ~ScopedQtMessageBoxes() { platform::SetMessageBoxHandler(previous_); }

private:
    platform::MessageBoxHandler previous_;
};

// What a box looked like, copied while it was open, as the tests compare it after ShowMessageBox
// has returned. The two pointers serve only for comparison.
struct Seen {
    QString caption;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QWidget* parent = nullptr;
    QThread* thread = nullptr;
};

// Records the box, then presses `button` (or, for NoButton, the key).
using Driver = std::unique_ptr<sample::WhenModal<QMessageBox>>;
Driver Answer(Seen& seen, QMessageBox::StandardButton button, Qt::Key key = Qt::Key_unknown) {
    return std::make_unique<sample::WhenModal<QMessageBox>>([&seen, button, key](QMessageBox* box) {
        seen = {box->windowTitle(),     box->text(),
                box->textFormat(),      box->icon(),
                box->standardButtons(), box->standardButton(box->defaultButton()),
                box->parentWidget(),    QThread::currentThread()};
        if (button != QMessageBox::NoButton) {
            box->button(button)->click();
        } else {
            QTest::keyClick(box, key);
        }
    });
}

TEST(QtMessageBox, EachTypeShowsItsButtonsAndIconAndEachAnswerIsItsId) {
    struct Row {
        unsigned type;
        QMessageBox::StandardButtons buttons;
        QMessageBox::Icon icon;
        QMessageBox::StandardButton press;  // NoButton: the key
        Qt::Key key;
        int answer;
    };
    using QMB = QMessageBox;
    const Row rows[] = {
        {platform::kMbOk | platform::kMbIconInformation, QMB::Ok, QMB::Information, QMB::Ok, Qt::Key_unknown,
         kIdOk},
        {platform::kMbOk | platform::kMbIconError, QMB::Ok, QMB::Critical, QMB::NoButton, Qt::Key_Escape,
         kIdOk},
        {platform::kMbOkCancel | platform::kMbIconWarning, QMB::Ok | QMB::Cancel, QMB::Warning, QMB::Cancel,
         Qt::Key_unknown, kIdCancel},
        {platform::kMbOkCancel | platform::kMbIconWarning, QMB::Ok | QMB::Cancel, QMB::Warning, QMB::NoButton,
         Qt::Key_Return, kIdOk},
        {platform::kMbOkCancel, QMB::Ok | QMB::Cancel, QMB::NoIcon, QMB::NoButton, Qt::Key_Escape, kIdCancel},
        {platform::kMbYesNo | platform::kMbIconQuestion, QMB::Yes | QMB::No, QMB::Question, QMB::Yes,
         Qt::Key_unknown, kIdYes},
        {platform::kMbYesNo | platform::kMbIconQuestion, QMB::Yes | QMB::No, QMB::Question, QMB::No,
         Qt::Key_unknown, kIdNo},
        {platform::kMbYesNo | platform::kMbIconQuestion, QMB::Yes | QMB::No, QMB::Question, QMB::NoButton,
         Qt::Key_Escape, kIdNo},
        {platform::kMbYesNo, QMB::Yes | QMB::No, QMB::NoIcon, QMB::NoButton, Qt::Key_Return, kIdYes},
    };
    ScopedQtMessageBoxes boxes;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        Seen seen;
        const Driver driver = Answer(seen, row.press, row.key);
        EXPECT_EQ(platform::ShowMessageBox(nullptr, "The ID file <b>site.id</b> cannot be read.", "Import",
                                           row.type),
                  row.answer);
        EXPECT_EQ(seen.buttons, row.buttons);
        EXPECT_EQ(seen.icon, row.icon);
        EXPECT_EQ(seen.caption, "Import");
        EXPECT_EQ(seen.text, "The ID file <b>site.id</b> cannot be read.");
        EXPECT_EQ(seen.format, Qt::PlainText);
        EXPECT_EQ(seen.defaultButton, (row.buttons & QMB::Yes) ? QMB::Yes : QMB::Ok);
    }
}

TEST(QtMessageBox, TheBoxBelongsToItsOwnersWindow) {
    ScopedQtMessageBoxes boxes;
    QWidget owner;
    sample::ShowActive(owner);
    Seen seen;
    Driver driver = Answer(seen, QMessageBox::Ok);
    EXPECT_EQ(platform::ShowMessageBox(ui::NativeHandle(&owner), "Saved.", "Settings", platform::kMbOk),
              kIdOk);
    EXPECT_EQ(seen.parent, &owner);

    // An owner that is no window is none.
    driver = Answer(seen, QMessageBox::Ok);
    void* stranger = reinterpret_cast<void*>(static_cast<uintptr_t>(0x7ffffff0));
    EXPECT_EQ(platform::ShowMessageBox(stranger, "Saved.", "Settings", platform::kMbOk), kIdOk);
    EXPECT_EQ(seen.parent, nullptr);
}

// The application's thread may have ended, be blocked, or wait for this very
// worker: the worker never waits for it, the replaced handler answers.
TEST(QtMessageBox, AnotherThreadsBoxIsAnsweredAtOnceByTheReplacedHandler) {
    std::string seenText;
    const platform::MessageBoxHandler before =
        platform::SetMessageBoxHandler([&seenText](const platform::MessageBoxRequest& request) {
            seenText = request.text;
            return kIdYes;
        });
    ui::InstallMessageBoxHandler();
    int answer = 0;
    std::thread([&] {
        answer = platform::ShowMessageBox(nullptr, "Stop the discovery?", "Discovery",
                                          platform::kMbYesNo | platform::kMbIconQuestion);
    }).join();
    platform::SetMessageBoxHandler(before);
    EXPECT_EQ(answer, kIdYes);
    EXPECT_EQ(seenText, "Stop the discovery?");
}

}  // namespace
