// Opening a document or web address the way the desktop opens it: the
// user's browser for a web address, the associated program for a file.
// Everything the dialogs open goes through OpenWithShell, so tests install a
// handler that records the target instead of starting a program.
#pragma once

#include <QString>
#include <functional>

namespace ui {

// Opens `target`; true when it was handed to a program.
using OpenUrlHandler = std::function<bool(const QString& target)>;

// Opens `target` with the installed handler, or else the desktop's:
// QDesktopServices::openUrl of QUrl::fromUserInput(target). No command line
// is ever built from the target. An empty or unusable target opens nothing
// and returns false.
bool OpenWithShell(const QString& target);

// Installs a handler (an empty one restores the desktop's) and returns the
// one it replaces.
OpenUrlHandler SetOpenUrlHandler(OpenUrlHandler handler);

}  // namespace ui
