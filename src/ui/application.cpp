#include "ui/application.h"

#include <QApplication>
#include <QCoreApplication>
#include <QThread>
#include <mutex>

#include "ui/platform_probe.h"

namespace ui {

namespace {

std::mutex& CreationMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

bool EnsureApplication(std::string& why) {
    std::lock_guard lock(CreationMutex());
    if (QCoreApplication* existing = QCoreApplication::instance()) {
        if (qobject_cast<QApplication*>(existing) == nullptr) {
            why = "the process's application object is not a widget application";
            return false;
        }
        if (existing->thread() != QThread::currentThread()) {
            why = "the application's window thread is another thread";
            return false;
        }
        return true;
    }
    if (!PlatformCanStart(why)) {
        return false;
    }
    // QApplication keeps references to its arguments for its whole life.
    static int argc = 1;
    static char name[] = "libDiscovery";
    static char* argv[] = {name, nullptr};
    // Never deleted: windows of later calls need it, and destroying it while
    // the host runs could take the host's own Qt state with it.
    new QApplication(argc, argv);
    return true;
}

}  // namespace ui
