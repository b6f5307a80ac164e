#include "ui/device_list_model.h"

#include <string>
#include <utility>

#include "platform/text_encoding.h"
#include "ui/list_view.h"

namespace ui {

namespace {

// More runs than this are removed by one reset: each removal makes the view
// walk its rows and sections, which for thousands of runs takes longer than
// laying the list out once.
constexpr size_t kMostRemovalsOneByOne = 8;

QString ShownText(const std::string& text) {
    return QString::fromStdString(
        platform::ReplaceBidiFormatting(text, [](uint32_t) { return std::string_view("\xEF\xBF\xBD"); }));
}

const std::string& CellText(const discovery::DiscoveredDevice& device, int column) {
    switch (column) {
        case DeviceListModel::kNameColumn:
            return device.name;
        case DeviceListModel::kAddressColumn:
            return device.address;
        case DeviceListModel::kVersionColumn:
            return device.snmpVersion;
        case DeviceListModel::kLocationColumn:
            return device.location;
        default:
            return device.model;
    }
}

}  // namespace

DeviceListModel::DeviceListModel(discovery::DeviceList& rows, QObject* parent)
    : QAbstractTableModel(parent), rows_(rows) {}

void DeviceListModel::SetHeadings(const QStringList& headings) {
    headings_ = headings;
    emit headerDataChanged(Qt::Horizontal, 0, kColumns - 1);
}

void DeviceListModel::SetRowIcon(const QIcon& icon) {
    rowIcon_ = icon;
    if (!rows_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::DecorationRole});
}

discovery::RowId DeviceListModel::Append(std::vector<discovery::DiscoveredDevice> devices) {
    if (devices.empty()) return 0;
    const int first = rowCount();
    beginInsertRows({}, first, first + static_cast<int>(devices.size()) - 1);
    discovery::RowId firstId = 0;
    for (discovery::DiscoveredDevice& device : devices) {
        const discovery::RowId id = rows_.Append(std::move(device));
        if (firstId == 0) firstId = id;
    }
    endInsertRows();
    return firstId;
}

void DeviceListModel::RemoveIf(const std::function<bool(const discovery::ListedDevice&)>& remove) {
    const std::vector<discovery::DeviceList::Range> ranges = rows_.Matching(remove);
    if (ranges.empty()) return;
    if (ranges.size() > kMostRemovalsOneByOne) {
        beginResetModel();
        rows_.Remove(ranges);
        endResetModel();
        return;
    }
    // From the bottom up, so that the numbers of the runs still to come
    // stay valid.
    for (auto range = ranges.rbegin(); range != ranges.rend(); ++range) {
        beginRemoveRows({}, static_cast<int>(range->first), static_cast<int>(range->last));
        rows_.Remove({*range});
        endRemoveRows();
    }
}

void DeviceListModel::Clear() {
    if (rows_.empty()) return;
    beginResetModel();
    rows_.Clear();
    endResetModel();
}

const discovery::ListedDevice* DeviceListModel::RowAt(int row) const {
    if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return nullptr;
    return &rows_[static_cast<size_t>(row)];
}

int DeviceListModel::RowOf(discovery::RowId id) const {
    const std::optional<size_t> found = rows_.IndexOf(id);
    return found ? static_cast<int>(*found) : -1;
}

int DeviceListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int DeviceListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QVariant DeviceListModel::data(const QModelIndex& index, int role) const {
    const discovery::ListedDevice* row = RowAt(index.row());
    if (row == nullptr || index.column() < 0 || index.column() >= kColumns) return {};
    switch (role) {
        case Qt::DisplayRole:
            return ShownText(CellText(row->device, index.column()));
        case Qt::DecorationRole:
            if (index.column() == kNameColumn && !rowIcon_.isNull()) return rowIcon_;
            return {};
        case kRowKeyRole:
            return QVariant::fromValue<qulonglong>(row->id);
        default:
            return {};
    }
}

QVariant DeviceListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return headings_.value(section);
}

Qt::ItemFlags DeviceListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

}  // namespace ui
