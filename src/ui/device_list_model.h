// The discovery dialog's device list as a Qt table model: a view over the
// session's discovery::DeviceList, columns name, address, SNMP version,
// location and model. Every change of the rows goes through this model, so
// that the view and a screen reader hear of it. The cells show the device's
// texts with their bidirectional formatting characters made visible
// (U+FFFD), so that a name cannot reorder what the list shows; the rows keep
// the texts as found, which is what OK stores.
#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <QStringList>
#include <functional>
#include <vector>

#include "discovery/device_list.h"

namespace ui {

class DeviceListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { kNameColumn, kAddressColumn, kVersionColumn, kLocationColumn, kModelColumn, kColumns };

    // `rows` must outlive the model; only the model changes them.
    explicit DeviceListModel(discovery::DeviceList& rows, QObject* parent = nullptr);

    const discovery::DeviceList& rows() const { return rows_; }
    void SetHeadings(const QStringList& headings);
    // The small image every row shows before its name.
    void SetRowIcon(const QIcon& icon);

    // Appends the devices at the end in one insertion; returns the id of
    // the first (0 when there is none).
    discovery::RowId Append(std::vector<discovery::DiscoveredDevice> devices);
    // Removes the rows `remove` is true for. Neighbouring rows go in one
    // removal; when they are scattered over many runs the model is reset
    // once instead (the view restores its selection by row id).
    void RemoveIf(const std::function<bool(const discovery::ListedDevice&)>& remove);
    void Clear();

    // The row at `row`, null when out of range.
    const discovery::ListedDevice* RowAt(int row) const;
    // Where the row with `id` is now, -1 once it is gone.
    int RowOf(discovery::RowId id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    discovery::DeviceList& rows_;
    QStringList headings_;
    QIcon rowIcon_;
};

}  // namespace ui
