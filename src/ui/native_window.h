// Native window handles. A window handle that a caller passes (an owner, a
// parent) is the native window id (an X11 window id on xcb) cast to a
// pointer; null stands for no window. Call these on the application's
// thread.
#pragma once

#include <QRect>
#include <cstdint>

class QWidget;
class QWindow;
struct xcb_connection_t;

namespace ui {

// The handle of a widget's window (its native window is created if needed).
void* NativeHandle(QWidget* widget);

// The window of a handle: a top-level window of this process with that id,
// or on xcb a window of another program while that window exists. Null for
// a null handle and for one that is no live window.
QWindow* WindowFromHandle(void* handle);
bool HandleIsLiveWindow(void* handle);

// The screen rectangle of the handle's window (its frame), empty when the
// handle is no live window.
QRect WindowRectOf(void* handle);

// The work area of the screen that shows the handle's window; of the
// primary screen when the handle is no live window.
QRect ScreenRectOf(void* handle);

// Makes the dialog's window transient for the handle's window (kept above
// it, placed over it); a handle that is no live window leaves it without.
void SetTransientParent(QWidget* dialog, void* parentHandle);

// Whether `window` is a window of the X display behind `connection`.
bool XWindowIsLive(xcb_connection_t* connection, uint32_t window);

// The screen rectangle of the X window's frame, as the X server has it;
// empty when the window is gone.
QRect XFrameRect(xcb_connection_t* connection, uint32_t window);

}  // namespace ui
