#include "ui/qt_message_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <memory>

#include "ui/native_window.h"

namespace ui {

namespace {

using platform::MessageBoxRequest;

QMessageBox::Icon IconOf(unsigned type) {
    switch (type & platform::kMbIconMask) {
        case platform::kMbIconError:
            return QMessageBox::Critical;
        case platform::kMbIconQuestion:
            return QMessageBox::Question;
        case platform::kMbIconWarning:
            return QMessageBox::Warning;
        case platform::kMbIconInformation:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

// What nobody's answer means: Cancel or No where there is one, else OK.
int SafeAnswer(unsigned type) {
    // Has to agree with the escape buttons set in ShowQtMessageBox, so that closing a box and
    // never getting an answer mean the same.
    switch (type & platform::kMbButtonMask) {
        case platform::kMbOkCancel:
            return platform::kIdCancel;
        case platform::kMbYesNo:
            return platform::kIdNo;
        default:
            return platform::kIdOk;
    }
}

// The widget whose window the owner handle names, when it is one of ours.
QWidget* OwnerWidget(void* owner) {
    // A window of another program does get a QWindow here, but no widget of this process has it as
    // its own, so the loop ends with null.
    const QWindow* window = WindowFromHandle(owner);
    if (window == nullptr) {
        return nullptr;
    }
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->windowHandle() == window) {
            return widget;
        }
    }
    return nullptr;
}

int Answer(QMessageBox::StandardButton button, unsigned type) {
    switch (button) {
        case QMessageBox::Ok:
            return platform::kIdOk;
        case QMessageBox::Cancel:
            return platform::kIdCancel;
        case QMessageBox::Yes:
            return platform::kIdYes;
        case QMessageBox::No:
            return platform::kIdNo;
        default:
            return SafeAnswer(type);
    }
}

int Handle(const MessageBoxRequest& request, const platform::MessageBoxHandler& previous) {
    QCoreApplication* application = QCoreApplication::instance();
    // Another thread never waits for the application's: that thread may have
    // ended, be blocked, or be the host's waiting for this one.
    if (qobject_cast<QApplication*>(application) == nullptr ||
        application->thread() != QThread::currentThread()) {
        return previous ? previous(request) : platform::ShowMessageBoxOnStandardError(request);
    }
    return ShowQtMessageBox(request);
}

}  // namespace

int ShowQtMessageBox(const MessageBoxRequest& request) {
    QWidget* owner = OwnerWidget(request.owner);
    QMessageBox box(IconOf(request.type), QString::fromStdString(request.caption),
                    QString::fromStdString(request.text), QMessageBox::NoButton, owner);
    // Texts may carry device or file names: never read as markup.
    box.setTextFormat(Qt::PlainText);
    // Enter takes the affirmative button and Esc the declining one: for Yes and No, Enter answers
    // Yes and Esc answers No. With OK alone both give OK.
    switch (request.type & platform::kMbButtonMask) {
        case platform::kMbOkCancel:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            box.setDefaultButton(QMessageBox::Ok);
            box.setEscapeButton(QMessageBox::Cancel);
            break;
        case platform::kMbYesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box.setDefaultButton(QMessageBox::Yes);
            box.setEscapeButton(QMessageBox::No);
            break;
        default:
            box.setStandardButtons(QMessageBox::Ok);
            box.setDefaultButton(QMessageBox::Ok);
            box.setEscapeButton(QMessageBox::Ok);
            break;
    }
    if (owner == nullptr) {
        // Another program's window, or none.
        SetTransientParent(&box, request.owner);
    }
    box.exec();
    // Esc and closing the window count as a click on the escape button. If the box ends without
    // any click, clickedButton is null, standardButton gives NoButton and Answer falls back to
    // SafeAnswer.
    return Answer(box.standardButton(box.clickedButton()), request.type);
}

void InstallMessageBoxHandler() {
    InstallMessageBoxHandler(&platform::SetMessageBoxHandler);
}

void InstallMessageBoxHandler(platform::MessageBoxHandler (*setHandler)(platform::MessageBoxHandler)) {
    // The handler keeps the one it replaces for the time without an
    // application; it learns it only once installed.
    auto previous = std::make_shared<platform::MessageBoxHandler>();
    *previous =
        setHandler([previous](const MessageBoxRequest& request) { return Handle(request, *previous); });
}

}  // namespace ui
