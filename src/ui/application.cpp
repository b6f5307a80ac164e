#include "ui/application.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPixmapCache>
#include <QThread>
#include <mutex>

#include "ui/platform_probe.h"

namespace ui {

namespace {

std::mutex& CreationMutex() {
    static std::mutex mutex;
    return mutex;
}

// Qt's process-wide pixmap cache belongs to the thread that first drew and
// keeps a flush timer there. When that thread ends before the process, the
// cache's destruction at exit would stop the timer from another thread
// (Qt warns); emptying it on its own thread, as the thread ends, stops it.
struct PixmapCacheRelease {
    ~PixmapCacheRelease() { QPixmapCache::clear(); }
};

void ReleasePixmapCacheAtThreadEnd() {
    static thread_local PixmapCacheRelease release;
    (void)release;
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
    ReleasePixmapCacheAtThreadEnd();
    return true;
}

}  // namespace ui
