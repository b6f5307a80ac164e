// The warning sound a control makes when an action fails. Tests install a
// handler that counts the beeps.
#pragma once

#include <functional>

namespace ui {

using BeepHandler = std::function<void()>;

// Sounds the installed handler, or else QApplication::beep().
void Beep();

// Installs a handler (an empty one restores QApplication::beep) and returns
// the one it replaces.
BeepHandler SetBeepHandler(BeepHandler handler);

}  // namespace ui
