/*
 * Runs a modal Qt file dialog and reduces its outcome to one path or nothing; the caller waits in
 * a nested event loop meanwhile.
 */
#include "ui/file_open_dialog.h"

#include <QFileDialog>
#include <QStringList>

namespace ui {

std::optional<QString> AskFileToOpen(QWidget* parent, const QString& caption, const QString& filter,
                                     const QString& startPath) {
    QFileDialog dialog(parent, caption, startPath, filter);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    const QStringList chosen = dialog.selectedFiles();
    // first() requires a non-empty list, so acceptance without a selection counts as a cancel.
    if (chosen.isEmpty()) {
        return std::nullopt;
    }
    return chosen.first();
}

}  // namespace ui
