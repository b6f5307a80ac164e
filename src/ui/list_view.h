// The report-style list of the dialogs: a view over a table model, rows of
// cells under column headings, a small image before the first cell, whole
// rows selected, the selection shown also while the list has no focus.
// Screen readers read it as a table (every cell by its text, every column by
// its heading); the Up and Down arrows, Page Up and Down, Home and End move
// the selection. The rows are the model's: the dialog changes them there.
#pragma once

#include <QSize>
#include <QString>
#include <QTableView>
#include <optional>

namespace ui {

// A model role whose value (an unsigned number) stays with a row while rows
// come and go: when the model is reset, the view selects again the rows
// that had the selection.
inline constexpr int kRowKeyRole = Qt::UserRole + 0x4B59;

class ListView : public QTableView {
    Q_OBJECT

public:
    explicit ListView(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;

    int RowCount() const;
    int ColumnCount() const;
    // The cell's shown text; empty out of range.
    QString ItemText(int row, int column) const;

    // The first selected row, -1 when none is.
    int SelectedRow() const;
    int SelectedCount() const;
    // Selects `row` alone and makes it current; -1 clears the selection.
    void SelectRow(int row);
    // Single selection (the default) or several rows with Shift and Ctrl.
    void SetSingleSelection(bool single);
    // The size of the rows' small images; the rows are as tall as they need.
    void SetImageSize(QSize size);

signals:
    // A row lost or gained the selection. When the selection moves from one
    // row to another, the old row is reported first.
    void RowSelectionChanged(int row, bool selected);

protected:
    // Home and End go to the first and last row, as in a list; Left and
    // Right walk the cells of the row for a screen reader.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

private:
    void RememberSelection();
    void RestoreSelection();

    // Across a reset of the model: the keys of the selected rows and of the
    // current one, and the selected row numbers before it.
    QList<qulonglong> selectedKeys_;
    std::optional<qulonglong> currentKey_;
    QList<int> selectedRowsBefore_;
    bool restoring_ = false;
};

}  // namespace ui
