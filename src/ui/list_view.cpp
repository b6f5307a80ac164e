/*
 * Presents a table model as a list of whole rows and keeps the selection across a model reset.
 * setModel connects the signals: selection changes are turned from cell ranges into one
 * RowSelectionChanged per row, and the two reset signals drive RememberSelection and then
 * RestoreSelection. That pair hands over row keys, the current row's key and the old row numbers
 * through members that hold data just between the two signals. While rows are being selected
 * again, restoring_ mutes the selection handler. The query methods read the model and selection
 * model afresh on each call, so they have no cached state to update.
 */
#include "ui/list_view.h"

#include <QHeaderView>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QPalette>
#include <QSet>
#include <algorithm>

namespace ui {

namespace {

// The rows an item selection covers, in ascending order.
QList<int> RowsOf(const QItemSelection& selection) {
    // Ranges can cover different columns of the same row, so a set collapses the duplicates:
    // ranges over rows 2-4 and 4-5 give 2, 3, 4, 5. A QSet has no defined order, hence the sort
    // afterwards.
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

}  // namespace

ListView::ListView(QWidget* parent) : QTableView(parent) {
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
    // A low minimum lets the default size set below decide the row height, even for a small font.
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
}

void ListView::setModel(QAbstractItemModel* model) {
    // Without this, a reset of the old model would still reach RememberSelection and
    // RestoreSelection, which read the new one.
    if (this->model() != nullptr) this->model()->disconnect(this);
    QTableView::setModel(model);
    if (model == nullptr) return;
    // A new model comes with a new selection model.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected, const QItemSelection& deselected) {
                // RestoreSelection selects rows whose loss was not reported, so reporting them
                // here would announce a gain that listeners did not see as a change. The handler
                // runs inside the select() call, so a plain flag is enough.
                if (restoring_) return;
                // The selection model has already changed when this runs, so a listener told of
                // the old row gets the new one from SelectedRow().
                for (const int row : RowsOf(deselected)) {
                    emit RowSelectionChanged(row, false);
                }
                for (const int row : RowsOf(selected)) {
                    emit RowSelectionChanged(row, true);
                }
            });
    // Keys must be read before the reset, while the old rows still exist. Slots run in the order
    // they were connected, so connecting after QTableView::setModel makes RestoreSelection run
    // after the view's own reset handling, which would otherwise clear what it restored.
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, &ListView::RememberSelection);
    connect(model, &QAbstractItemModel::modelReset, this, &ListView::RestoreSelection);
}

void ListView::RememberSelection() {
    selectedKeys_.clear();
    selectedRowsBefore_.clear();
    currentKey_.reset();
    const auto keyOf = [](const QModelIndex& index) -> std::optional<qulonglong> {
        // The key is read from column 0 whichever cell is current, so a model has to supply
        // kRowKeyRole there.
        const QVariant key = index.siblingAtColumn(0).data(kRowKeyRole);
        if (!key.isValid()) return std::nullopt;
        return key.toULongLong();
    };
    if (currentIndex().isValid()) currentKey_ = keyOf(currentIndex());
    if (selectionModel() == nullptr) return;
    // Rows without a key are recorded here too. They cannot be found again, so RestoreSelection
    // counts them as lost.
    selectedRowsBefore_ = RowsOf(selectionModel()->selection());
    for (const int row : selectedRowsBefore_)
        if (const std::optional<qulonglong> key = keyOf(model()->index(row, 0))) selectedKeys_.append(*key);
}

// A reset drops the selection without a word; the rows that are still there
// get it back as they had it, and those that are gone are reported as
// having lost it.
void ListView::RestoreSelection() {
    if (selectionModel() == nullptr || model() == nullptr) return;
    const QSet<qulonglong> wanted(selectedKeys_.begin(), selectedKeys_.end());
    QItemSelection kept;
    QModelIndex current;
    // The scan visits every row of the new model, so it is skipped when no key was remembered.
    if (!wanted.isEmpty() || currentKey_) {
        for (int row = 0; row < model()->rowCount(); ++row) {
            const QModelIndex first = model()->index(row, 0);
            const QVariant value = first.data(kRowKeyRole);
            if (!value.isValid()) continue;
            const qulonglong key = value.toULongLong();
            // If several rows share a wanted key, all of them are selected, and the last one with
            // the current key becomes current.
            if (wanted.contains(key)) kept.select(first, model()->index(row, model()->columnCount() - 1));
            if (currentKey_ && key == *currentKey_) current = first;
        }
    }
    restoring_ = true;
    // NoUpdate moves the current cell without touching the selection, which the next line replaces
    // as a whole. With nothing kept, that line just clears it.
    if (current.isValid()) selectionModel()->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
    selectionModel()->select(kept, QItemSelectionModel::ClearAndSelect);
    restoring_ = false;
    const int keptCount = static_cast<int>(RowsOf(kept).size());
    // Counts alone decide the report. If rows 1, 4 and 6 were selected and two are found again,
    // the loop runs for index 2 and reports row 6, whichever of the three went. Rows that merely
    // moved to another number are not reported.
    if (keptCount < selectedRowsBefore_.size()) {
        // Which of the old numbers went does not matter to a listener: the
        // rows are gone.
        for (int i = keptCount; i < selectedRowsBefore_.size(); ++i)
            emit RowSelectionChanged(selectedRowsBefore_[i], false);
    }
    selectedKeys_.clear();
    selectedRowsBefore_.clear();
    currentKey_.reset();
}

int ListView::RowCount() const {
    return model() != nullptr ? model()->rowCount() : 0;
}

int ListView::ColumnCount() const {
    return model() != nullptr ? model()->columnCount() : 0;
}

QString ListView::ItemText(int row, int column) const {
    if (model() == nullptr) return {};
    // A table model returns an invalid index for a cell out of range, and its data converts to an
    // empty string.
    return model()->index(row, column).data(Qt::DisplayRole).toString();
}

int ListView::SelectedRow() const {
    if (selectionModel() == nullptr) return -1;
    const QList<int> rows = RowsOf(selectionModel()->selection());
    // RowsOf sorts, so this is the topmost selected row, not the one selected first.
    return rows.isEmpty() ? -1 : rows.first();
}

int ListView::SelectedCount() const {
    if (selectionModel() == nullptr) return 0;
    return static_cast<int>(RowsOf(selectionModel()->selection()).size());
}

void ListView::SelectRow(int row) {
    if (selectionModel() == nullptr) return;
    // Without a model RowCount() is 0, so each row number counts as out of range. Clearing leaves
    // the current cell where it was.
    if (row < 0 || row >= RowCount()) {
        selectionModel()->clearSelection();
        return;
    }
    // The Rows flag is needed because a direct call to the selection model bypasses the view's
    // SelectRows behaviour; without it just the first cell would be selected.
    selectionModel()->setCurrentIndex(model()->index(row, 0),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void ListView::SetSingleSelection(bool single) {
    setSelectionMode(single ? QAbstractItemView::SingleSelection : QAbstractItemView::ExtendedSelection);
}

void ListView::SetImageSize(QSize size) {
    setIconSize(size);
    // The taller of text and image decides: text 16 high with images 32 high gives rows of 36,
    // with images 8 high rows of 20.
    verticalHeader()->setDefaultSectionSize(std::max(fontMetrics().height(), size.height()) + 4);
}

QModelIndex ListView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    if ((action == MoveHome || action == MoveEnd) && RowCount() > 0) {
        // The column is kept, so End in column 2 of a five-row list goes to row 4, column 2.
        // Without a current cell the column is -1, which max() raises to 0. An empty list falls
        // through to QTableView.
        const int column = std::max(currentIndex().column(), 0);
        return model()->index(action == MoveHome ? 0 : RowCount() - 1, column);
    }
    return QTableView::moveCursor(action, modifiers);
}

}  // namespace ui
