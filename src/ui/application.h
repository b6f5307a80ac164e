// The process's one application object and the thread that owns the
// windows. A host may have made its own QApplication: then only the thread
// it runs on shows the library's windows. Without one the library makes it,
// on the first thread that shows a window, and keeps it until the process
// ends (Qt allows one per process, and a host may call again at any time).
#pragma once

#include <string>

// The native window handles that go with the application's windows.
#include "ui/native_window.h"

namespace ui {

// True when the calling thread may create and show windows: it is the
// thread of the existing QApplication, or there was none and one was made
// here. False, with the reason in `why`, when the application belongs to
// another thread, is no widget application, or no window platform can start
// (the library never lets Qt end its host for want of a display).
bool EnsureApplication(std::string& why);

}  // namespace ui
