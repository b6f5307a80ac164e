// The "open a file" question: its start, its filters, and the answers of the
// keyboard.
#include "ui/file_open_dialog.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>

#include "modal_driver.h"
#include "support/temp_dir.h"

namespace {

// Checks the question that asks for a file to open by answering it with keys, as a user would.
// AskFileToOpen does not return while its dialog is open, so each test installs a driver first;
// the driver notes what the dialog shows and answers it, and the test compares the notes after the
// call.
const QString kFilter = "ID files (*.id);;All files (*)";

// A folder with one file that the first filter shows and one that only "All files" does.
struct Folder {
    Folder() {
        testing_support::WriteFile(dir.File("site.id"), "key");
        testing_support::WriteFile(dir.File("notes.txt"), "text");
    }
    QString File(const char* name) const { return QString::fromStdString(dir.File(name)); }
    QString Path() const { return QString::fromStdString(dir.path()); }
    testing_support::TempDir dir;
};

// Types `name` over the file name field's text and presses Enter, as the
// user does in the active dialog.
void TypeName(QFileDialog* dialog, const QString& name) {
    // Key presses and focus need an active window. A failed ASSERT leaves this helper alone, and
    // the driver that called it goes on.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    // The object name Qt's own file dialog gives its name field; a native dialog has no such
    // child.
    auto* field = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(field, nullptr);
    field->setFocus();
    ASSERT_TRUE(field->hasFocus());
    // Selects the text already there, such as a preselected name, so that typing replaces it.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, name);
    QTest::keyClick(field, Qt::Key_Return);
}

TEST(AskFileToOpen, TheChosenFileIsTheAnswer) {
    Folder folder;
    QStringList filters;
    QString title;
    QStringList preselected;
    QString directory;
    const sample::WhenModal<QFileDialog> driver([&](QFileDialog* dialog) {
        // Read before the name is typed, since Enter accepts the dialog.
        filters = dialog->nameFilters();
        title = dialog->windowTitle();
        preselected = dialog->selectedFiles();
        directory = dialog->directory().absolutePath();
        TypeName(dialog, "notes.txt");
    });
    const auto chosen = ui::AskFileToOpen(nullptr, "Import ID file", kFilter, folder.File("site.id"));
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, folder.File("notes.txt"));
    EXPECT_EQ(title, "Import ID file");
    EXPECT_EQ(filters, (QStringList{"ID files (*.id)", "All files (*)"}));
    EXPECT_EQ(preselected, QStringList{folder.File("site.id")});
    EXPECT_EQ(directory, QDir(folder.Path()).absolutePath());
}

TEST(AskFileToOpen, OnlyAnExistingFileIsTakenAndEscapeIsNoAnswer) {
    Folder folder;
    bool stayedOpen = false;
    QString warning;
    const sample::WhenModal<QFileDialog> driver([&](QFileDialog* dialog) {
        // A name of no file is answered with a warning, and the question stays.
        const sample::WhenModal<QMessageBox> warningDriver([&](QMessageBox* box) {
            warning = box->text();
            QTest::keyClick(box, Qt::Key_Return);
        });
        TypeName(dialog, "missing.id");
        stayedOpen = dialog->isVisible();
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    // Starts from a folder instead of a file. The warning's driver is nested because Enter on the
    // missing name opens a second modal box, which must be closed before Escape can reach the
    // dialog.
    EXPECT_FALSE(ui::AskFileToOpen(nullptr, "Import ID file", kFilter, folder.Path()).has_value());
    EXPECT_TRUE(stayedOpen);
    EXPECT_TRUE(warning.contains("missing.id")) << warning.toStdString();
}

}  // namespace
