#include "ui/run_on_dialog_thread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <QThread>

namespace ui {

void RunOnThreadOf(QObject* target, const std::function<void()>& call) {
    if (target == nullptr || target->thread() == QThread::currentThread()) {
        call();
        return;
    }
    // The call lives on this thread's stack, which waits until it has run.
    QMetaObject::invokeMethod(
        target, [&call] { call(); }, Qt::BlockingQueuedConnection);
}

void PumpEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace ui
