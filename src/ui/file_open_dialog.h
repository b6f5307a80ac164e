// The "open a file" question of the dialogs (an ID file to import, ...).
#pragma once

#include <QString>
#include <optional>

class QWidget;

namespace ui {

// Asks for an existing file with Qt's own file dialog (the same on every
// desktop, and one the keyboard and tests can drive). `filter` is Qt's form,
// "ID files (*.id);;All files (*)"; `startPath` is a folder, or a file to
// start on. Returns the chosen path; nothing when the user cancels.
std::optional<QString> AskFileToOpen(QWidget* parent, const QString& caption, const QString& filter,
                                     const QString& startPath);

}  // namespace ui
