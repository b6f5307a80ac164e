#include "ui/native_window.h"

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <limits>
#include <map>

namespace ui {

namespace {

QGuiApplication* GuiApplication() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance());
}

WId IdOf(void* handle) {
    return static_cast<WId>(reinterpret_cast<uintptr_t>(handle));
}

// A window of this process with that id. Windows of other programs that
// were wrapped before are not the process's own.
QWindow* OwnWindow(WId id) {
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        // winId() would create a native window for one that has none yet.
        if (window->type() != Qt::ForeignWindow && window->handle() != nullptr && window->winId() == id) {
            return window;
        }
    }
    return nullptr;
}

xcb_connection_t* XcbConnection(QGuiApplication* application) {
    auto* x11 = application->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

bool IsLiveForeignWindow(QGuiApplication* application, WId id) {
    xcb_connection_t* connection = XcbConnection(application);
    return connection != nullptr && id != 0 && id <= std::numeric_limits<uint32_t>::max() &&
           XWindowIsLive(connection, static_cast<uint32_t>(id));
}

}  // namespace

void* NativeHandle(QWidget* widget) {
    return widget != nullptr ? reinterpret_cast<void*>(static_cast<uintptr_t>(widget->winId())) : nullptr;
}

QWindow* WindowFromHandle(void* handle) {
    QGuiApplication* application = GuiApplication();
    if (handle == nullptr || application == nullptr) {
        return nullptr;
    }
    const WId id = IdOf(handle);
    if (QWindow* own = OwnWindow(id)) {
        return own;
    }
    if (!IsLiveForeignWindow(application, id)) {
        return nullptr;
    }
    // One wrapper per foreign window, for the life of the process (the
    // application's thread only touches this).
    static std::map<WId, QPointer<QWindow>> foreign;
    QPointer<QWindow>& wrapper = foreign[id];
    if (wrapper.isNull()) {
        wrapper = QWindow::fromWinId(id);
    }
    return wrapper.data();
}

bool HandleIsLiveWindow(void* handle) {
    QGuiApplication* application = GuiApplication();
    if (handle == nullptr || application == nullptr) {
        return false;
    }
    return OwnWindow(IdOf(handle)) != nullptr || IsLiveForeignWindow(application, IdOf(handle));
}

QRect WindowRectOf(void* handle) {
    const QWindow* window = WindowFromHandle(handle);
    return window != nullptr ? window->frameGeometry() : QRect();
}

QRect ScreenRectOf(void* handle) {
    if (GuiApplication() == nullptr) {
        return {};
    }
    QScreen* screen = nullptr;
    if (const QWindow* window = WindowFromHandle(handle)) {
        screen = QGuiApplication::screenAt(window->geometry().center());
        if (screen == nullptr) {
            screen = window->screen();
        }
    }
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    return screen != nullptr ? screen->availableGeometry() : QRect();
}

void SetTransientParent(QWidget* dialog, void* parentHandle) {
    if (dialog == nullptr) {
        return;
    }
    // The dialog's own native window, so that it has a QWindow to set.
    dialog->winId();
    QWindow* window = dialog->windowHandle();
    if (window == nullptr) {
        return;
    }
    QWindow* parent = WindowFromHandle(parentHandle);
    window->setTransientParent(parent != window ? parent : nullptr);
}

bool XWindowIsLive(xcb_connection_t* connection, uint32_t window) {
    if (connection == nullptr || window == 0) {
        return false;
    }
    xcb_generic_error_t* error = nullptr;
    xcb_get_window_attributes_reply_t* reply =
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), &error);
    const bool live = reply != nullptr && error == nullptr;
    std::free(reply);
    std::free(error);
    return live;
}

}  // namespace ui
