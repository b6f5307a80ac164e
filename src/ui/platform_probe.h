// Whether Qt's window platform can start in this process. When no platform
// plugin starts (on xcb: when the X display cannot be opened), Qt ends the
// process; the library must never end its host, so it creates an application
// object only after this has said yes.
#pragma once

#include <optional>
#include <string>

namespace ui {

// What Qt reads to choose and open its platform.
struct PlatformEnvironment {
    std::optional<std::string> qpaPlatform;  // $QT_QPA_PLATFORM
    std::optional<std::string> display;      // $DISPLAY
};

PlatformEnvironment CurrentPlatformEnvironment();

// True when one of the platforms Qt would try starts for sure: offscreen or
// minimal, or xcb (the default when QT_QPA_PLATFORM is unset or empty) with
// a display that answers. Otherwise false, and `why` says why ("no display"
// when xcb was the hope).
bool PlatformCanStart(const PlatformEnvironment& environment, std::string& why);
bool PlatformCanStart(std::string& why);

// Whether an X server accepts a connection at `display` (":0", ...).
bool XDisplayAnswers(const std::string& display);

}  // namespace ui
