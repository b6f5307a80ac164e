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

// Null without an application and also for a plain QCoreApplication, which has no windows or
// screens.
QGuiApplication* GuiApplication() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance());
}

// Undoes the cast of NativeHandle: the pointer value is the id itself and is never dereferenced.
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

// Null on a platform other than xcb, where the lookup of foreign windows then finds nothing.
xcb_connection_t* XcbConnection(QGuiApplication* application) {
    auto* x11 = application->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

uint32_t XIdOf(WId id) {
    return id <= std::numeric_limits<uint32_t>::max() ? static_cast<uint32_t>(id) : 0;
}

bool IsLiveForeignWindow(QGuiApplication* application, WId id) {
    xcb_connection_t* connection = XcbConnection(application);
    return connection != nullptr && XWindowIsLive(connection, XIdOf(id));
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
    // Asked on each call, even for an id wrapped before, because the other program may have closed
    // its window since.
    if (!IsLiveForeignWindow(application, id)) {
        return nullptr;
    }
    // One wrapper per foreign window, for the life of the process (the
    // application's thread only touches this).
    static std::map<WId, QPointer<QWindow>> foreign;
    // A new id gets an empty entry here. The QPointer also turns null when its QWindow is deleted,
    // and the wrapper is then made again.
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
    if (window == nullptr) {
        return {};
    }
    if (window->type() != Qt::ForeignWindow) {
        return window->frameGeometry();
    }
    // Qt knows nothing of where another program's window is (it reports
    // an empty rectangle at 0, 0); the X server does.
    return XFrameRect(XcbConnection(GuiApplication()), XIdOf(IdOf(handle)));
}

QRect ScreenRectOf(void* handle) {
    if (GuiApplication() == nullptr) {
        return {};
    }
    QScreen* screen = nullptr;
    if (const QWindow* window = WindowFromHandle(handle)) {
        screen = QGuiApplication::screenAt(WindowRectOf(handle).center());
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
    // A window must not be its own transient parent, so the dialog's own handle counts as none.
    window->setTransientParent(parent != window ? parent : nullptr);
}

bool XWindowIsLive(xcb_connection_t* connection, uint32_t window) {
    if (connection == nullptr || window == 0) {
        return false;
    }
    xcb_generic_error_t* error = nullptr;
    xcb_get_window_attributes_reply_t* reply =
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), &error);
    // The reply call waits for the server; for an id that is no window it gives an error and no
    // reply. Both are allocated with malloc, and free accepts null, so neither needs a test.
    const bool live = reply != nullptr && error == nullptr;
    std::free(reply);
    std::free(error);
    return live;
}

QRect XFrameRect(xcb_connection_t* connection, uint32_t window) {
    if (connection == nullptr || window == 0) {
        return {};
    }
    // The frame is the window's ancestor just below the root: the window
    // manager's decoration, or the window itself where there is none.
    xcb_window_t frame = window;
    xcb_window_t root = XCB_NONE;
    for (;;) {
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(connection, xcb_query_tree(connection, frame), nullptr);
        if (tree == nullptr) {
            return {};
        }
        root = tree->root;
        const xcb_window_t parent = tree->parent;
        std::free(tree);
        if (parent == root || parent == XCB_NONE) {
            break;
        }
        frame = parent;
    }
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, frame), nullptr);
    if (geometry == nullptr) {
        return {};
    }
    const int border = geometry->border_width;
    const QSize size(geometry->width + 2 * border, geometry->height + 2 * border);
    std::free(geometry);
    // The translation gives the corner inside the border.
    xcb_translate_coordinates_reply_t* corner = xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, frame, root, 0, 0), nullptr);
    if (corner == nullptr) {
        return {};
    }
    const QRect rect(QPoint(corner->dst_x - border, corner->dst_y - border), size);
    std::free(corner);
    return rect;
}

}  // namespace ui
