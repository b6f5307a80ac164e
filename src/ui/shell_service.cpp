/*
 * Passes each target to the installed handler or, without one, to the desktop; the handler sits in
 * one process-wide slot that a mutex guards.
 */
#include "ui/shell_service.h"

#include <QDesktopServices>
#include <QUrl>
#include <mutex>
#include <utility>

namespace ui {

namespace {

std::mutex& HandlerMutex() {
    static std::mutex mutex;
    return mutex;
}

OpenUrlHandler& CurrentHandler() {
    static OpenUrlHandler handler;
    return handler;
}

bool OpenWithDesktop(const QString& target) {
    const QUrl url = QUrl::fromUserInput(target);
    if (!url.isValid()) return false;
    return QDesktopServices::openUrl(url);
}

}  // namespace

bool OpenWithShell(const QString& target) {
    if (target.trimmed().isEmpty()) return false;
    OpenUrlHandler handler;
    {
        // The handler is copied under the lock and called after its release. A handler may
        // therefore call SetOpenUrlHandler itself without a deadlock.
        std::lock_guard lock(HandlerMutex());
        handler = CurrentHandler();
    }
    return handler ? handler(target) : OpenWithDesktop(target);
}

OpenUrlHandler SetOpenUrlHandler(OpenUrlHandler handler) {
    std::lock_guard lock(HandlerMutex());
    return std::exchange(CurrentHandler(), std::move(handler));
}

}  // namespace ui
