#include "ui/list_view.h"

#include <QHeaderView>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QPalette>
#include <QSet>
#include <QSignalBlocker>
#include <QTableWidgetItem>
#include <algorithm>
#include <functional>

namespace ui {

namespace {

constexpr int kImageRole = Qt::UserRole + 0x4C56;
constexpr int kRowDataRole = Qt::UserRole + 0x4C44;

// The rows an item selection covers, in ascending order.
QList<int> RowsOf(const QItemSelection& selection) {
    QSet<int> rows;
    for (const QItemSelectionRange& range : selection) {
        for (int row = range.top(); row <= range.bottom(); ++row) {
            rows.insert(row);
        }
    }
    QList<int> sorted(rows.begin(), rows.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

QTableWidgetItem* NewCell(const QString& text) {
    auto* cell = new QTableWidgetItem(text);
    cell->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return cell;
}

}  // namespace

ListView::ListView(QWidget* parent) : QTableWidget(parent) {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the list instead of walking its cells.
    setTabKeyNavigation(false);
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(false);

    // The selection keeps its colour when the focus is elsewhere.
    QPalette colours = palette();
    colours.setColor(QPalette::Inactive, QPalette::Highlight,
                     colours.color(QPalette::Active, QPalette::Highlight));
    colours.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     colours.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(colours);

    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected, const QItemSelection& deselected) {
                for (const int row : RowsOf(deselected)) {
                    emit RowSelectionChanged(row, false);
                }
                for (const int row : RowsOf(selected)) {
                    emit RowSelectionChanged(row, true);
                }
            });
}

int ListView::InsertColumn(int index, const QString& heading, int widthPixels) {
    const int column = std::clamp(index, 0, columnCount());
    insertColumn(column);
    setHorizontalHeaderItem(column, new QTableWidgetItem(heading));
    setColumnWidth(column, widthPixels);
    return column;
}

int ListView::ColumnCount() const {
    return columnCount();
}

int ListView::AddRow(const QStringList& cells, int imageIndex) {
    return AddRows({cells}, imageIndex);
}

int ListView::AddRows(const QList<QStringList>& rows, int imageIndex, const QList<QVariant>& rowData) {
    const int first = rowCount();
    if (rows.isEmpty()) return first;
    // One insertion and one change of the new cells for the whole batch: the
    // view and a screen reader hear of the batch, not of every cell.
    model()->insertRows(first, static_cast<int>(rows.size()));
    const QIcon icon = ImageIcon(imageIndex);
    {
        const QSignalBlocker quiet(model());
        for (int i = 0; i < rows.size(); ++i) {
            const QStringList& cells = rows[i];
            for (int column = 0; column < columnCount(); ++column) {
                QTableWidgetItem* cell = NewCell(cells.value(column));
                if (column == 0) {
                    cell->setData(kImageRole, imageIndex);
                    cell->setIcon(icon);
                    if (i < rowData.size()) cell->setData(kRowDataRole, rowData[i]);
                }
                setItem(first + i, column, cell);
            }
        }
    }
    const int last = first + static_cast<int>(rows.size()) - 1;
    if (columnCount() > 0)
        emit model()->dataChanged(model()->index(first, 0), model()->index(last, columnCount() - 1));
    return first;
}

int ListView::RowCount() const {
    return rowCount();
}

QString ListView::ItemText(int row, int column) const {
    const QTableWidgetItem* cell = item(row, column);
    return cell != nullptr ? cell->text() : QString();
}

QVariant ListView::RowData(int row) const {
    const QTableWidgetItem* cell = item(row, 0);
    return cell != nullptr ? cell->data(kRowDataRole) : QVariant();
}

void ListView::SetItemText(int row, int column, const QString& text) {
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) {
        return;
    }
    if (QTableWidgetItem* cell = item(row, column)) {
        cell->setText(text);
    } else {
        setItem(row, column, NewCell(text));
    }
}

void ListView::DeleteRow(int row) {
    if (row >= 0 && row < rowCount()) {
        removeRow(row);
    }
}

void ListView::DeleteRows(QList<int> rows) {
    // From the bottom up, so that the numbers still to come stay valid.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (qsizetype i = 0; i < rows.size();) {
        const int bottom = rows[i];
        int top = bottom;
        for (++i; i < rows.size() && rows[i] == top - 1; ++i) --top;
        const int from = std::max(top, 0);
        const int to = std::min(bottom, rowCount() - 1);
        if (from <= to) model()->removeRows(from, to - from + 1);
    }
}

void ListView::DeleteAllRows() {
    setRowCount(0);
}

int ListView::SelectedRow() const {
    const QList<int> rows = RowsOf(selectionModel()->selection());
    return rows.isEmpty() ? -1 : rows.first();
}

int ListView::SelectedCount() const {
    return static_cast<int>(RowsOf(selectionModel()->selection()).size());
}

void ListView::SelectRow(int row) {
    if (row < 0 || row >= rowCount()) {
        selectionModel()->clearSelection();
        return;
    }
    selectionModel()->setCurrentIndex(model()->index(row, 0),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void ListView::SetSingleSelection(bool single) {
    setSelectionMode(single ? QAbstractItemView::SingleSelection : QAbstractItemView::ExtendedSelection);
}

QModelIndex ListView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    if ((action == MoveHome || action == MoveEnd) && rowCount() > 0) {
        const int column = std::max(currentIndex().column(), 0);
        return model()->index(action == MoveHome ? 0 : rowCount() - 1, column);
    }
    return QTableWidget::moveCursor(action, modifiers);
}

void ListView::SetSmallImages(const QList<QPixmap>& images) {
    images_ = images;
    icons_.clear();
    for (const QPixmap& image : images_) icons_.append(QIcon(image));
    if (!images_.isEmpty()) {
        setIconSize(images_.first().size());
        verticalHeader()->setDefaultSectionSize(std::max(fontMetrics().height(), images_.first().height()) +
                                                4);
    }
    for (int row = 0; row < rowCount(); ++row) {
        ShowImage(row);
    }
}

QIcon ListView::ImageIcon(int index) const {
    return index >= 0 && index < icons_.size() ? icons_[index] : QIcon();
}

void ListView::ShowImage(int row) {
    QTableWidgetItem* first = item(row, 0);
    if (first == nullptr) {
        return;
    }
    const QVariant stored = first->data(kImageRole);
    first->setIcon(ImageIcon(stored.isValid() ? stored.toInt() : -1));
}

}  // namespace ui
