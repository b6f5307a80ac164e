// A list box whose every item has a check box: items added through the
// plain QListWidget calls become checkable (unchecked) too, and the space
// bar toggles the current item.
#pragma once

#include <QListWidget>
#include <QString>

namespace ui {

class CheckListBox : public QListWidget {
    Q_OBJECT

public:
    explicit CheckListBox(QWidget* parent = nullptr);

    // Appends an item; returns its row.
    int AddItem(const QString& text, bool checked = false);
    bool IsItemChecked(int row) const;
    void SetItemChecked(int row, bool checked);

signals:
    // The check of `row` changed, by the user or by SetItemChecked.
    void ItemCheckChanged(int row, bool checked);
};

}  // namespace ui
