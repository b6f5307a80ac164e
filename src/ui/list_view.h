// The report-style list of the dialogs: rows of cells under column headings,
// a small image before the first cell, whole rows selected, the selection
// shown also while the list has no focus. Screen readers read it as a table
// (every cell by its text, every column by its heading); the Up and Down
// arrows, Page Up and Down, Home and End move the selection.
#pragma once

#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QTableWidget>
#include <QVariant>

namespace ui {

class ListView : public QTableWidget {
    Q_OBJECT

public:
    explicit ListView(QWidget* parent = nullptr);

    // Inserts a column before `index` (at the end when past it); returns
    // where it went.
    int InsertColumn(int index, const QString& heading, int widthPixels);
    int ColumnCount() const;
    // Appends a row; cells beyond the columns are dropped, missing ones stay
    // empty. `imageIndex` picks one of the small images (-1 for none).
    // Returns the row.
    int AddRow(const QStringList& cells, int imageIndex = -1);
    // Appends rows as AddRow does, all in one insertion, each with the small
    // image `imageIndex` and, when `rowData` has an entry for it, that value
    // as its row data. Returns the first of them.
    int AddRows(const QList<QStringList>& rows, int imageIndex = -1, const QList<QVariant>& rowData = {});
    // A value kept with a row and not shown (it moves with the row when
    // rows before it are deleted); invalid when none was set.
    QVariant RowData(int row) const;
    int RowCount() const;
    QString ItemText(int row, int column) const;
    void SetItemText(int row, int column, const QString& text);
    void DeleteRow(int row);
    // Deletes the rows whose numbers are given (numbers as before the call;
    // out of range ones are skipped), neighbours together.
    void DeleteRows(QList<int> rows);
    void DeleteAllRows();

    // The first selected row, -1 when none is.
    int SelectedRow() const;
    int SelectedCount() const;
    // Selects `row` alone and makes it current; -1 clears the selection.
    void SelectRow(int row);
    // Single selection (the default) or several rows with Shift and Ctrl.
    void SetSingleSelection(bool single);

    void SetSmallImages(const QList<QPixmap>& images);

signals:
    // A row lost or gained the selection. When the selection moves from one
    // row to another, the old row is reported first.
    void RowSelectionChanged(int row, bool selected);

protected:
    // Home and End go to the first and last row, as in a list; Left and
    // Right walk the cells of the row for a screen reader.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

private:
    void ShowImage(int row);
    QIcon ImageIcon(int index) const;

    QList<QPixmap> images_;
    // One icon per image, shared by every row that shows it.
    QList<QIcon> icons_;
};

}  // namespace ui
