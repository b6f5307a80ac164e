#include "ui/check_list_box.h"

#include <QListWidgetItem>

namespace ui {

namespace {

// The check last reported for an item, so that changes of its text or flags
// (which Qt reports as item changes too) are not taken for a new check.
constexpr int kReportedCheckRole = Qt::UserRole + 0x4C42;

bool IsChecked(const QListWidgetItem* entry) {
    return entry->checkState() == Qt::Checked;
}

}  // namespace

CheckListBox::CheckListBox(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(model(), &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) {
                for (int row = first; row <= last; ++row) {
                    QListWidgetItem* entry = item(row);
                    if (!entry->data(kReportedCheckRole).isValid()) {
                        entry->setData(kReportedCheckRole, IsChecked(entry));
                    }
                    if (!(entry->flags() & Qt::ItemIsUserCheckable)) {
                        entry->setFlags(entry->flags() | Qt::ItemIsUserCheckable);
                    }
                    // An item without a check state shows no box at all.
                    if (!entry->data(Qt::CheckStateRole).isValid()) {
                        entry->setCheckState(Qt::Unchecked);
                    }
                }
            });
    connect(this, &QListWidget::itemChanged, this, [this](QListWidgetItem* entry) {
        const bool checked = IsChecked(entry);
        if (entry->data(kReportedCheckRole).toBool() == checked) {
            return;
        }
        entry->setData(kReportedCheckRole, checked);
        emit ItemCheckChanged(row(entry), checked);
    });
}

int CheckListBox::AddItem(const QString& text, bool checked) {
    auto* entry = new QListWidgetItem(text);
    entry->setData(kReportedCheckRole, checked);
    entry->setFlags(entry->flags() | Qt::ItemIsUserCheckable);
    entry->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    addItem(entry);
    return count() - 1;
}

bool CheckListBox::IsItemChecked(int row) const {
    const QListWidgetItem* entry = item(row);
    return entry != nullptr && IsChecked(entry);
}

void CheckListBox::SetItemChecked(int row, bool checked) {
    if (QListWidgetItem* entry = item(row)) {
        entry->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    }
}

}  // namespace ui
