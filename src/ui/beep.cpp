/*
 * Keeps one process-wide beep handler behind a mutex, with QApplication::beep as the fallback.
 */
#include "ui/beep.h"

#include <QApplication>
#include <mutex>
#include <utility>

namespace ui {

namespace {

std::mutex& HandlerMutex() {
    static std::mutex mutex;
    return mutex;
}

BeepHandler& CurrentHandler() {
    static BeepHandler handler;
    return handler;
}

}  // namespace

void Beep() {
    BeepHandler handler;
    {
        // Only the copy is made under the lock, so a running handler may call SetBeepHandler
        // without deadlock.
        std::lock_guard lock(HandlerMutex());
        handler = CurrentHandler();
    }
    if (handler) {
        handler();
    } else {
        QApplication::beep();
    }
}

BeepHandler SetBeepHandler(BeepHandler handler) {
    std::lock_guard lock(HandlerMutex());
    return std::exchange(CurrentHandler(), std::move(handler));
}

}  // namespace ui
